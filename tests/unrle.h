#ifndef LUMARC_TEST_UNRLE_H
#define LUMARC_TEST_UNRLE_H

#include <QByteArray>

#include <optional>

// neslib's vram_unrle as its format reads, written from the format alone:
// the first byte is the tag; any other byte is written and remembered; the
// tag and N write the remembered byte N more times, the tag and 0 end.
// False for data that does not end there, or that starts with a run.
inline bool unrle(const QByteArray &packed, QByteArray *bytes)
{
    bytes->clear();
    if (packed.isEmpty())
        return false;
    const char tag = packed[0];
    std::optional<char> last;
    for (qsizetype i = 1; i < packed.size(); ++i) {
        if (packed[i] != tag) {
            bytes->append(packed[i]);
            last = packed[i];
        } else if (++i == packed.size()) {
            return false;
        } else if (packed[i] == 0) {
            return i + 1 == packed.size();
        } else if (!last) {
            return false;
        } else {
            bytes->append(QByteArray(uchar(packed[i]), *last));
        }
    }
    return false;
}

#endif
