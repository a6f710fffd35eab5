// The program's start: the command line into settings, then one run.
#include "console.h"
#include "options.h"
#include "outputs.h"
#include "outputfile.h"
#include "pipeline.h"

#include <csignal>

#include <getopt.h>

int main(int argc, char *argv[])
{
    OutputSet::guardStandardDescriptors();
    // A file-size limit or a reader that goes away must fail a write, which
    // is then reported, rather than end the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Before the first line: the streams the outputs named take.
    takeStreams(outputWords(argc, argv));
    Settings settings;
    if (int status; !parse(argc, argv, &settings, &status))
        return status;
    // Names are the bytes given, passed to the kernel as they are.
    const QByteArray inputName(argv[optind]);
    const QByteArray outputName(argv[optind + 1]);
    return settings.reverse ? reverse(settings, inputName, outputName)
                            : convert(settings, inputName, outputName);
}
