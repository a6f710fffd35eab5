// Starts a process that links QtGui and does nothing: the floor of any run.
#include <QImage>

int main()
{
    return QImage().isNull() ? 0 : 1;
}
