#ifndef LUMARC_OUTPUTFILE_H
#define LUMARC_OUTPUTFILE_H

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

class QIODevice;
class OutputFile;

// Writes the bytes of an output to a device; false when the device took
// less than it was given.
using Encoder = std::function<bool(QIODevice &)>;

// The output files of one run. A user's files are never damaged: every
// output is found and opened before anything is converted, without changing
// what exists; commit() then writes them all and only then puts them in
// place, so that a failure leaves every old output whole where it can.
//
// An output is found as the kernel finds it: each symbolic link is followed
// from the folder it lives in, so the file written is the one `cat > name`
// would write, and what the kernel refuses to follow or open there (links
// and others' files in /tmp, with fs.protected_symlinks and
// fs.protected_regular) is refused too. Where the new file can take on everything the old one was
// (owner, group, mode, ACL, extended attributes, no other hard link), it is
// written beside the old one and renamed over it. Otherwise it is written in
// place, as a shell redirect would, once every byte is ready. Devices and
// FIFOs are written in place; a name for one of the process's own open
// descriptors (/dev/stdout, /dev/fd/N) is written through that descriptor,
// never truncated or replaced.
class OutputSet
{
public:
    // Opens /dev/null in place of a closed standard descriptor, so that no
    // output (and no message meant for the console) lands on its number.
    // Call first thing; a name for a descriptor closed then is no output.
    static void guardStandardDescriptors();

    OutputSet();
    ~OutputSet(); // discards whatever was not committed
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;

    // Names an output (the bytes the kernel is given) and finds its file;
    // the output's number, or -1 when the name cannot be an output (a
    // folder, a missing folder, a link loop, a link or file the kernel
    // protects in a shared sticky folder).
    int add(const QByteArray &name);
    const QByteArray &name(int output) const;

    // Whether the output is the existing regular file `file` (from stat).
    bool isFile(int output, const struct stat &file) const;
    // Whether two outputs are the same file, existing or new, or the same
    // stream the process holds open (/dev/stdout twice on a pipe); other
    // devices and FIFOs never count.
    bool isSameFile(int a, int b) const;
    // The output that `name` leads to as isSameFile() tells it, whether the
    // file exists yet or not; -1 when none.
    int find(const QByteArray &name) const;
    // Whether the output goes to where the process's descriptor `fd` goes
    // (the same descriptor, pipe, device or file).
    bool goesWhere(int output, int fd) const;

    // Opens every output, changing nothing that exists; -1 when all could be
    // opened, or the number of the first that could not.
    int open();

    // What commit() writes into the output.
    void setEncoder(int output, Encoder encoder);

    // Writes every output, then puts the new files in place. False when
    // one of them failed: `failed` is its number, errorString() says why.
    bool commit(int *failed);
    QString errorString() const { return failure; }

private:
    std::vector<std::unique_ptr<OutputFile>> files;
    QString failure;
};

#endif
