// Fuzz target: the attribute dictionary loader over its definition-file tokenizer, then every token reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "appdata.h"
#include "dicomdef.h"
#include "parsedef.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

std::string &input_path()
{
    static std::string path = [] {
        char name[] = "/tmp/zarnel_tagdef_fuzz_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        std::atexit([] { std::remove(input_path().c_str()); });
        return std::string(fd >= 0 ? name : "");
    }();
    return path;
}

// Both dictionary files are the fuzz input, so the secondary loader runs too.
char *finder(const char *, char *filename, int n)
{
    std::snprintf(filename, static_cast<size_t>(n), "%s", input_path().c_str());
    return filename;
}

void run_readers(FILE *f)
{
    S_pd_buffer *buf = pd_init_buffer(f);
    if (buf == nullptr)
        return;
    char text[64];
    int16_t s;
    uint32_t h;
    // Each round calls every reader once; stop when a whole round only met the end of the file.
    for (int round = 0; round < 100000; round++) {
        int ends = 0, calls = 0;
        auto count = [&](int16_t r) { calls++; ends += r == -1; };
        count(pd_skip_comment(buf));
        count(pd_get_hex_value_spcs(buf, &h));
        count(pd_skip_char_spcs(buf, ','));
        count(pd_get_string_value_spcs(buf, text, sizeof text - 1));
        count(pd_get_short_value_spcs(buf, &s));
        count(pd_match_one_char(buf, '}'));
        count(pd_skip_expr(buf, "[{}]"));
        count(pd_peek_one_char(buf));
        count(pd_get_char_value(buf));
        count(pd_get_short_value(buf, &s));
        count(pd_get_hex_value(buf, &h));
        if (ends == calls)
            break;
    }
    pd_done_buffer(&buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput || input_path().empty())
        return 0;
    FILE *f = std::fopen(input_path().c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    S_AppData app;
    if (init_AppData(&app, "tagdef_fuzz", "1", nullptr) != 0)
        return 0;
    app.getdeffile = finder;  // app.log stays null: logging off
    InitTagDef(&app, 0);
    EVR vr;
    const char *text;
    int16_t vm;
    for (int16_t i = 0; i < app.DIM_OF_TagVR; i++) {
        getVRandName(&app, app.TagVR[i].tag, &vr, &text, &text);
        getVM(&app, app.TagVR[i].tag, &vm);
        getPermitted(&app, app.TagVR[i].tag, &text);
        getCStype(&app, app.TagVR[i].tag, &text);
    }
    DoneTagDef(&app);
    done_AppData(&app);

    f = std::fopen(input_path().c_str(), "rb");
    if (f != nullptr) {
        run_readers(f);
        std::fclose(f);
    }
    return 0;
}
