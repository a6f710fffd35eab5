// Run-length packing in neslib's vram_unrle format, and the --rle step.
#include "rle.h"

#include "console.h"
#include "messages.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"
#include "status.h"
#include <cstring>

namespace {

const int longestRun = 255; // bytes: the byte itself and at most 254 repeats after the tag
const int valueCount = 256;

} // namespace

// Takes as tag the lowest byte value the data lacks, then writes each run once; empty data gets
// tag 0 and packs to 00 00 00.
bool rlePack(const QByteArray &data, QByteArray *packed)
{
    bool used[valueCount];
    std::memset(used, 0, sizeof used);
    for (char byte : data)
        used[uchar(byte)] = true;
    int tag = 0;
    while (tag < valueCount && used[tag])
        ++tag;
    // Every byte value occurs, so *packed is left as it was and the caller must refuse.
    if (tag == valueCount)
        return false;

    // At worst every byte a literal, with the tag before and the end after.
    QByteArray out(data.size() + 3, Qt::Uninitialized);
    char *cursor = out.data();
    *cursor++ = char(tag);
    const char *in = data.constData(), *const end = in + data.size();
    while (in < end) {
        const char byte = *in;
        const char *run = in + 1;
        // A run stops at 255 bytes so its repeat count, length - 1, fits in a byte and is never 0,
        // the end marker.
        while (run < end && run - in < longestRun && *run == byte)
            ++run;
        const qsizetype length = run - in;
        *cursor++ = byte;
        if (length == 2) {
            *cursor++ = byte;
        } else if (length > 2) {
            *cursor++ = char(tag);
            *cursor++ = char(length - 1);
        }
        in = run;
    }
    *cursor++ = char(tag);
    *cursor++ = 0;
    // The buffer was sized for the worst case; only what was written is kept.
    out.truncate(cursor - out.constData());
    *packed = out;
    return true;
}

bool rleUnpack(const QByteArray &packed, QByteArray *data)
{
    if (packed.isEmpty())
        return false;
    const char tag = packed[0];
    QByteArray out;
    for (qsizetype i = 1; i < packed.size(); ++i) {
        if (packed[i] != tag) {
            out.append(packed[i]);
            continue;
        }
        // A tag as the last byte, or a repeat before any byte was written, means the data is not
        // whole.
        if (++i == packed.size() || (packed[i] != 0 && out.isEmpty()))
            return false;
        if (packed[i] == 0) {
            // The end must be the last byte; anything after it is refused.
            if (i + 1 != packed.size())
                return false;
            *data = out;
            return true;
        }
        // Tag then 03 after a 00 adds three more 00 bytes.
        out.append(QByteArray(uchar(packed[i]), out.back()));
    }
    return false;
}

int packRle(Run &run)
{
    if (!run.settings.rle)
        return statusDone;
    // Each with its refusal, which names what to have fewer of.
    const struct {
        Output output;
        QByteArray *bytes;
        const char *refusal;
    } parts[] = {{Output::Nametable, &run.numbersShown, msgNoRleTag},
                 {Output::Attributes, &run.attributes, msgNoRleTag},
                 {Output::Screen, &run.screen, msgNoRleTag},
                 {Output::Map, &run.metatileMap, msgNoRleTagMap}};
    // Packs each asked part in place; the first part that cannot be packed ends the run, leaving
    // the parts before it already packed.
    for (const auto &[output, bytes, refusal] : parts) {
        if (run.outputs.asked(output) && !rlePack(*bytes, bytes)) {
            printLine(stderr, refusal, run.outputs.name(output).constData());
            return statusFailed;
        }
    }
    return statusDone;
}
