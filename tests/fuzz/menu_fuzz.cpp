// Fuzz target: the browser's menu reading arbitrary terminal input, menu after menu, over lists of
// every length and page size, until the input ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 8192)
        return 0;
    // Three bytes choose the list: its length, the page size (1-99) and the first row drawn.
    const int total = data[0] % 40;
    const int maxdisp = data[1] % 99 + 1;
    int start = static_cast<int8_t>(data[2]);
    std::string input(reinterpret_cast<const char *>(data) + 3, size - 3);
    FILE *in = input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
    FILE *out = std::fopen("/dev/null", "w");
    if (in == nullptr || out == nullptr)
        std::abort();
    S_MenuIO io{in, out, "objwalk"};
    // Every menu reads at least one line, so the loop ends with the input.
    for (;;) {
        char *title = strdup("\nfuzz\x1b[2J title\n");
        char **items = static_cast<char **>(std::calloc(static_cast<size_t>(total) + 1, sizeof(char *)));
        for (int i = 0; i < total; i++)
            items[i] = strdup(i % 3 == 0 ? "row\nwith\tcontrols\x07" : "row");
        int32_t select = -1;
        int16_t code = select_menu(&io, &title, &items, total, start, maxdisp, &select);
        if (title != nullptr || items != nullptr)
            std::abort();   // the menu owns and frees what it is given
        if (code == MENU_SELECT && (select < 0 || select >= total))
            std::abort();
        if (code != MENU_SELECT && code != MENU_BACK && code != MENU_NEXTITEM && code != MENU_PREVITEM &&
            code != MENU_QUIT && code != MENU_NOTHING)
            std::abort();
        if (code == MENU_QUIT && std::feof(in))
            break;
        start = code == MENU_SELECT ? select : 0;
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}
