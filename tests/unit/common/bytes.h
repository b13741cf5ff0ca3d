// Builders of DICOM byte streams for tests: tags, explicit and implicit element headers, items,
// sequences, delimitations and a preamble with file meta header; and a temporary file to read.
#ifndef ZARNEL_TESTS_SUPPORT_BYTES_H
#define ZARNEL_TESTS_SUPPORT_BYTES_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace bytes {

constexpr uint32_t UNDEF = 0xFFFFFFFFu;

// Byte order of the stream being built.
enum Order { LE, BE };

inline std::string u16(uint16_t v, Order o = LE)
{
    char b[2] = {static_cast<char>(o == BE ? v >> 8 : v), static_cast<char>(o == BE ? v : v >> 8)};
    return std::string(b, 2);
}

inline std::string u32(uint32_t v, Order o = LE)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[static_cast<size_t>(o == BE ? 3 - i : i)] = static_cast<char>(v >> (8 * i));
    return s;
}

inline std::string tag(uint16_t g, uint16_t e, Order o = LE)
{
    return u16(g, o) + u16(e, o);
}

inline bool long_vr(const std::string &vr)
{
    for (const char *v : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        if (vr == v)
            return true;
    return false;
}

// Explicit VR header with the given length (PS3.5 7.1.2).
inline std::string expl_hdr(uint16_t g, uint16_t e, const std::string &vr, uint32_t len, Order o = LE)
{
    if (long_vr(vr))
        return tag(g, e, o) + vr + u16(0, o) + u32(len, o);
    return tag(g, e, o) + vr + u16(static_cast<uint16_t>(len), o);
}

// Explicit VR element with its value (length = value size).
inline std::string expl(uint16_t g, uint16_t e, const std::string &vr, const std::string &value, Order o = LE)
{
    return expl_hdr(g, e, vr, static_cast<uint32_t>(value.size()), o) + value;
}

// Implicit VR header and element (PS3.5 7.1.3).
inline std::string impl_hdr(uint16_t g, uint16_t e, uint32_t len)
{
    return tag(g, e) + u32(len);
}

inline std::string impl(uint16_t g, uint16_t e, const std::string &value)
{
    return impl_hdr(g, e, static_cast<uint32_t>(value.size())) + value;
}

// Item, item and sequence delimitation headers (PS3.5 7.5), no VR in either syntax.
inline std::string item_hdr(uint32_t len, Order o = LE) { return tag(0xFFFE, 0xE000, o) + u32(len, o); }
inline std::string item_delim(Order o = LE) { return tag(0xFFFE, 0xE00D, o) + u32(0, o); }
inline std::string seq_delim(Order o = LE) { return tag(0xFFFE, 0xE0DD, o) + u32(0, o); }

// An item holding content: of defined length, or of undefined length closed by its delimitation.
inline std::string item(const std::string &content, bool defined, Order o = LE)
{
    if (defined)
        return item_hdr(static_cast<uint32_t>(content.size()), o) + content;
    return item_hdr(UNDEF, o) + content + item_delim(o);
}

// A sequence holding items (already built), explicit VR "SQ" or implicit.
inline std::string seq_expl(uint16_t g, uint16_t e, const std::string &items, bool defined, Order o = LE)
{
    if (defined)
        return expl_hdr(g, e, "SQ", static_cast<uint32_t>(items.size()), o) + items;
    return expl_hdr(g, e, "SQ", UNDEF, o) + items + seq_delim(o);
}

inline std::string seq_impl(uint16_t g, uint16_t e, const std::string &items, bool defined)
{
    if (defined)
        return impl_hdr(g, e, static_cast<uint32_t>(items.size())) + items;
    return impl_hdr(g, e, UNDEF) + items + seq_delim();
}

// A UID value padded to even length with a zero byte.
inline std::string uid(std::string u)
{
    if (u.size() & 1u)
        u.push_back('\0');
    return u;
}

// 128 zero bytes, "DICM" and a file meta header in explicit VR little endian with Transfer Syntax
// UID ts (none when empty); with group length (0002,0000) when gl is set, of the value glvalue
// when it is not UNDEF (else the true length).
inline std::string preamble_meta(const std::string &ts, bool gl = true, uint32_t glvalue = UNDEF)
{
    std::string rest = expl(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    if (!ts.empty())
        rest += expl(0x0002, 0x0010, "UI", uid(ts));
    std::string out(128, '\0');
    out += "DICM";
    if (gl)
        out += expl(0x0002, 0x0000, "UL", u32(glvalue == UNDEF ? static_cast<uint32_t>(rest.size()) : glvalue));
    return out + rest;
}

// A file holding the bytes, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string &content, const std::string &suffix = ".dcm")
    {
        std::string tmpl = std::string(P_tmpdir) + "/zarnel_bytes_XXXXXX" + suffix;
        int fd = mkstemps(tmpl.data(), static_cast<int>(suffix.size()));
        if (fd >= 0) {
            path_ = tmpl;
            size_t done = 0;
            while (done < content.size()) {
                ssize_t n = ::write(fd, content.data() + done, content.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        }
    }
    ~TempFile()
    {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace bytes

#endif
