#ifndef LUMARC_TEST_DEVICES_H
#define LUMARC_TEST_DEVICES_H

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

// A device that takes at most `step` bytes per call and fails for good once
// `capacity` bytes are in, as a pipe or a full disk does; -1 from the first
// call when the capacity is 0.
class ShortDevice : public QIODevice
{
public:
    ShortDevice(qint64 step, qint64 capacity) : step(step), capacity(capacity)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray data;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *from, qint64 size) override
    {
        const qint64 room = capacity - data.size();
        if (room <= 0) {
            setErrorString("No space left on device");
            return -1;
        }
        const qint64 taken = std::min({size, step, room});
        data.append(from, taken);
        return taken;
    }

private:
    qint64 step, capacity;
};

#endif
