// Codec registries: the application record's tables of codec libraries and of coders and decoders.
#include "codec.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "appdata.h"
#include "codec-internal.h"

// Codec libraries built apart from the library see these records: keep them plain C layouts.
static_assert(std::is_standard_layout_v<S_CodecLibrary> && std::is_trivially_copyable_v<S_CodecLibrary>);
static_assert(std::is_standard_layout_v<S_Codec> && std::is_trivially_copyable_v<S_Codec>);
static_assert(std::is_standard_layout_v<S_CodecLibRegistry> && std::is_standard_layout_v<S_CodecRegistry>);
static_assert(sizeof(CodecID) == 65);

namespace {

// A copy whose CodecID fields are terminated whatever the caller left in them.
void terminate(CodecID id) { id[CODECID_CHARS] = '\0'; }

S_CodecLibrary *copy_of(const S_CodecLibrary *entry)
{
    auto *c = static_cast<S_CodecLibrary *>(std::malloc(sizeof(S_CodecLibrary)));
    if (c == nullptr)
        return nullptr;
    *c = *entry;
    terminate(c->name);
    return c;
}

// The registry's own record of a codec: the caller's record, then what only the built-in libraries
// can say about it. The codec record comes first, so the registry's S_Codec pointer is the
// record's address and is freed as such.
struct RegisteredCodec {
    S_Codec codec;
    uint16_t flags;
    codec_frame_decoder framedecoder;
};
static_assert(std::is_standard_layout_v<RegisteredCodec> && offsetof(RegisteredCodec, codec) == 0);

S_Codec *copy_of(const S_Codec *entry, uint16_t flags, codec_frame_decoder framedecoder)
{
    auto *r = static_cast<RegisteredCodec *>(std::malloc(sizeof(RegisteredCodec)));
    if (r == nullptr)
        return nullptr;
    r->codec = *entry;
    r->flags = flags;
    r->framedecoder = framedecoder;
    terminate(r->codec.libraryname);
    terminate(r->codec.name);
    terminate(r->codec.ID);
    return &r->codec;
}

// Appends one empty slot; false when the count is at its maximum or memory runs out (the
// registry is then unchanged).
template <typename T>
bool append_slot(uint16_t &count, T **&entries)
{
    if (count == UINT16_MAX)
        return false;
    size_t slots = static_cast<size_t>(count) + 1;
    auto **grown = static_cast<T **>(std::realloc(entries, slots * sizeof(T *)));
    if (grown == nullptr)
        return false;
    entries = grown;
    entries[slots - 1] = nullptr;
    count = static_cast<uint16_t>(slots);
    return true;
}

// Stores copy in a new last slot. On failure frees copy and leaves the registry unchanged.
template <typename T>
int16_t append_entry(uint16_t &count, T **&entries, T *copy)
{
    if (!append_slot(count, entries)) {
        std::free(copy);
        return -1;
    }
    entries[count - 1] = copy;
    return 0;
}

bool same_id(const char *stored, const char *wanted, bool exact)
{
    return exact ? std::strcmp(stored, wanted) == 0 : strcasecmp(stored, wanted) == 0;
}

void release_library(S_CodecLibrary *lib)
{
    if (lib->done != nullptr)
        lib->done(lib->priv);
    std::free(lib);
}

S_Codec *find_codec(S_CodecRegistry *reg, const char *id, int iscoder, bool exact)
{
    if (reg == nullptr || id == nullptr || reg->entries == nullptr)
        return nullptr;
    for (int i = reg->NumberOfEntries - 1; i >= 0; i--) {
        S_Codec *c = reg->entries[i];
        if (c != nullptr && c->isCoder == iscoder && same_id(c->ID, id, exact))
            return c;
    }
    return nullptr;
}

S_CodecLibrary *find_library(S_CodecLibRegistry *reg, const char *name, bool exact)
{
    if (reg == nullptr || name == nullptr || reg->entries == nullptr)
        return nullptr;
    for (int i = reg->NumberOfEntries - 1; i >= 0; i--) {
        S_CodecLibrary *l = reg->entries[i];
        if (l != nullptr && same_id(l->name, name, exact))
            return l;
    }
    return nullptr;
}

}  // namespace

int16_t RegisterCodecLibrary(void *app_private, const S_CodecLibrary *entry)
{
    if (app_private == nullptr)
        return -1;
    if (entry == nullptr)
        return 0;
    S_CodecLibRegistry &reg = static_cast<S_AppData *>(app_private)->codeclibreg;
    S_CodecLibrary *copy = copy_of(entry);
    if (copy == nullptr)
        return -1;
    // A library that registers again under its name replaces its record in place.
    for (uint16_t i = 0; i < reg.NumberOfEntries; i++) {
        S_CodecLibrary *old = reg.entries[i];
        if (old != nullptr && std::strcmp(old->name, copy->name) == 0) {
            reg.entries[i] = copy;
            release_library(old);
            return 0;
        }
    }
    return append_entry(reg.NumberOfEntries, reg.entries, copy);
}

int16_t RegisterCodec(void *app_private, const S_Codec *entry)
{
    return codec_register_flagged(app_private, entry, 0);
}

int16_t codec_register_flagged(void *app_private, const S_Codec *entry, uint16_t flags)
{
    return codec_register_frame_decoder(app_private, entry, flags, nullptr);
}

int16_t codec_register_frame_decoder(void *app_private, const S_Codec *entry, uint16_t flags,
                                     codec_frame_decoder decode)
{
    if (app_private == nullptr)
        return -1;
    if (entry == nullptr)
        return 0;
    S_CodecRegistry &reg = static_cast<S_AppData *>(app_private)->codecreg;
    S_Codec *copy = copy_of(entry, flags, decode);
    if (copy == nullptr)
        return -1;
    for (uint16_t i = 0; i < reg.NumberOfEntries; i++) {
        if (reg.entries[i] == nullptr) {
            reg.entries[i] = copy;
            return 0;
        }
    }
    return append_entry(reg.NumberOfEntries, reg.entries, copy);
}

int16_t UnregisterCodecLibrary(S_AppData *App, const S_CodecLibrary *entry)
{
    if (App == nullptr || entry == nullptr)
        return 0;
    // entry may be one of the records freed below: take its name first.
    CodecID name;
    std::memcpy(name, entry->name, CODECID_CHARS);
    terminate(name);

    S_CodecLibRegistry &libs = App->codeclibreg;
    for (uint16_t i = 0; i < libs.NumberOfEntries; i++) {
        S_CodecLibrary *l = libs.entries[i];
        if (l != nullptr && std::strcmp(l->name, name) == 0) {
            libs.entries[i] = nullptr;  // emptied before done runs, so done sees a consistent registry
            release_library(l);
        }
    }
    S_CodecRegistry &codecs = App->codecreg;
    for (uint16_t i = 0; i < codecs.NumberOfEntries; i++) {
        S_Codec *c = codecs.entries[i];
        if (c != nullptr && std::strcmp(c->libraryname, name) == 0) {
            codecs.entries[i] = nullptr;
            std::free(c);
        }
    }
    return 0;
}

int16_t UnregisterCodec(S_AppData *App, const S_Codec *entry)
{
    if (App == nullptr || entry == nullptr)
        return 0;
    S_Codec key = *entry;  // entry may be a registered record freed below
    terminate(key.libraryname);
    terminate(key.ID);
    S_CodecRegistry &codecs = App->codecreg;
    for (uint16_t i = 0; i < codecs.NumberOfEntries; i++) {
        S_Codec *c = codecs.entries[i];
        if (c != nullptr && c->isCoder == key.isCoder && std::strcmp(c->libraryname, key.libraryname) == 0 &&
            std::strcmp(c->ID, key.ID) == 0) {
            codecs.entries[i] = nullptr;
            std::free(c);
        }
    }
    return 0;
}

void done_CodecLibraryRegistry(S_AppData *App)
{
    if (App == nullptr)
        return;
    S_CodecLibRegistry &libs = App->codeclibreg;
    if (libs.entries != nullptr) {
        for (uint16_t i = 0; i < libs.NumberOfEntries; i++)
            if (libs.entries[i] != nullptr)
                UnregisterCodecLibrary(App, libs.entries[i]);
        std::free(libs.entries);
    }
    libs.entries = nullptr;
    libs.NumberOfEntries = 0;

    S_CodecRegistry &codecs = App->codecreg;
    if (codecs.entries != nullptr) {
        for (uint16_t i = 0; i < codecs.NumberOfEntries; i++)
            std::free(codecs.entries[i]);
        std::free(codecs.entries);
    }
    codecs.entries = nullptr;
    codecs.NumberOfEntries = 0;
}

S_Codec *get_codec(S_CodecRegistry *codecreg, const char *id, int iscoder)
{
    return find_codec(codecreg, id, iscoder, false);
}

S_CodecLibrary *get_codeclib(S_CodecLibRegistry *codeclibreg, const char *libraryname)
{
    return find_library(codeclibreg, libraryname, false);
}

S_Codec *get_codec_exact(S_CodecRegistry *codecreg, const char *id, int iscoder)
{
    return find_codec(codecreg, id, iscoder, true);
}

S_CodecLibrary *get_codeclib_exact(S_CodecLibRegistry *codeclibreg, const char *libraryname)
{
    return find_library(codeclibreg, libraryname, true);
}

uint16_t codec_flags(const S_Codec *codec)
{
    return codec != nullptr ? reinterpret_cast<const RegisteredCodec *>(codec)->flags : 0;
}

codec_frame_decoder codec_frame_decoder_of(const S_Codec *codec)
{
    return codec != nullptr ? reinterpret_cast<const RegisteredCodec *>(codec)->framedecoder : nullptr;
}
