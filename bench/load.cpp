// Loads the picture the plain way and exits: the cost no Qt converter avoids.
#include <QFile>
#include <QImage>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const QImage image(QFile::decodeName(argv[1]));
    return image.isNull() ? 1 : 0;
}
