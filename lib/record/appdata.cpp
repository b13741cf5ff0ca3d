// The application record (identity, dictionary, finder, log, temporary names, codec registries) and the I/O object defaults.
#include "appdata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"

namespace {

// Null comes back both for a null s and when malloc fails, so a caller that must tell the two
// apart tests s as well. The caller frees the copy.
char *dup_text(const char *s)
{
    if (s == nullptr)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    auto *copy = static_cast<char *>(std::malloc(n));
    if (copy != nullptr)
        std::memcpy(copy, s, n);
    return copy;
}

// Copies at most room - 1 characters of s into dst and terminates it.
void copy_fixed(char *dst, size_t room, const char *s)
{
    size_t n = std::strlen(s);
    // room must be at least 1, because room - 1 would wrap around for 0 and nothing would be cut.
    // With room 4, a text of 6 characters is cut to 3 and dst[3] takes the terminator.
    if (n > room - 1)
        n = room - 1;
    std::memcpy(dst, s, n);
    dst[n] = '\0';
}

// Resets the pointer and the count together, so a later insert or a second call starts from a
// valid empty list. The files themselves are not touched.
void free_temp_list(S_AppData *App)
{
    for (uint16_t i = 0; i < App->DIM_OF_TempNames; i++)
        std::free(App->TempNames[i]);
    std::free(App->TempNames);
    App->TempNames = nullptr;
    App->DIM_OF_TempNames = 0;
}

}  // namespace

// The record is overwritten without releasing what it held, so one already in use has to go
// through done_AppData first.
int16_t init_AppData(S_AppData *App, const char *title, const char *version, char *version_string)
{
    if (App == nullptr)
        return -1;
    *App = S_AppData{};
    App->getdeffile = getDICOMdeffilefromenvpath;
    App->title = dup_text(title);
    App->version = dup_text(version);
    // A null copy counts as failure only when a text was given; a null title or version is
    // accepted and stays null.
    if ((title != nullptr && App->title == nullptr) || (version != nullptr && App->version == nullptr)) {
        std::free(App->title);
        std::free(App->version);
        App->title = nullptr;
        App->version = nullptr;
        if (version_string != nullptr)
            version_string[0] = '\0';
        return -1;
    }
    if (version_string != nullptr) {
        // Bounded to the CodecID the programs pass; snprintf cuts and terminates, and cannot throw.
        std::snprintf(version_string, sizeof(CodecID), "%s%s%s", title != nullptr ? title : "",
                      title != nullptr && version != nullptr ? " " : "", version != nullptr ? version : "");
    }
    return 0;
}

// The log is ended first, while the texts and temporary names of App still exist, since log_end
// receives App.
void done_AppData(S_AppData *App)
{
    if (App == nullptr)
        return;
    // Only a log that this record started is ended; one owned by someone else keeps running.
    if (App->log != nullptr)
        log_end(&App->log, App);
    std::free(App->title);
    std::free(App->version);
    App->title = nullptr;
    App->version = nullptr;
    // The files must be deleted before free_temp_list discards their names.
    for (uint16_t i = 0; i < App->DIM_OF_TempNames; i++)
        if (App->TempNames[i] != nullptr)
            std::remove(App->TempNames[i]);
    free_temp_list(App);
    done_CodecLibraryRegistry(App);
}

// The list keeps its own copy, while the result is the caller's pointer; null means that nothing
// was registered.
const char *InsertTempName(S_AppData *App, const char *tempname)
{
    if (App == nullptr || tempname == nullptr)
        return nullptr;
    char *copy = dup_text(tempname);
    if (copy == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < App->DIM_OF_TempNames; i++) {
        if (App->TempNames[i] == nullptr) {
            App->TempNames[i] = copy;
            return tempname;
        }
    }
    // The count has 16 bits: one more entry after 65535 would wrap it to 0.
    if (App->DIM_OF_TempNames == UINT16_MAX) {
        std::free(copy);
        return nullptr;
    }
    size_t slots = static_cast<size_t>(App->DIM_OF_TempNames) + 1;
    // The result goes to a separate pointer so that the old list survives a failed realloc.
    auto *grown = static_cast<char **>(std::realloc(App->TempNames, slots * sizeof(char *)));
    if (grown == nullptr) {
        std::free(copy);
        return nullptr;
    }
    App->TempNames = grown;
    App->TempNames[slots - 1] = copy;
    App->DIM_OF_TempNames = static_cast<uint16_t>(slots);
    return tempname;
}

// The whole list is emptied whether or not tempname matched an entry; a null tempname deletes no
// file.
int16_t RemoveTempName(S_AppData *App, const char *tempname)
{
    if (App == nullptr)
        return 0;
    // The files go before any text of the list is freed, so tempname may be one of those texts.
    if (tempname != nullptr) {
        for (uint16_t i = 0; i < App->DIM_OF_TempNames; i++)
            if (App->TempNames[i] != nullptr && std::strcmp(tempname, App->TempNames[i]) == 0)
                std::remove(App->TempNames[i]);
    }
    free_temp_list(App);
    return 0;
}

void DEBUGMSG(const char *str)
{
    (void)str;
}

void init_IOObject(DicomIOObject *Object)
{
    if (Object == nullptr)
        return;
    // Any object still held here is dropped without being released.
    Object->O = nullptr;
    Object->DetectedMetaHeaderTransferSyntax = TS_Default;
    Object->DetectedObjectTransferSyntax = TS_Default;
    Object->MetaHeaderTransferSyntax = TS_ExplicitVRLittleEndian;
    Object->ObjectTransferSyntax = TS_ImplicitVRLittleEndian;
    // This UID is implicit VR little endian, in step with ObjectTransferSyntax above.
    copy_fixed(Object->PixelTransferSyntax, sizeof Object->PixelTransferSyntax, "1.2.840.10008.1.2");
    Object->MetaHeaderElementGeneration = EG_Always;
    Object->WithMetaHeader = 1;
    Object->CopyPixelData = 1;
    Object->BatchMode = 1;
}
