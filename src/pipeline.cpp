// One run as a pipeline of named steps: a picture into tiles and the outputs
// that go with them, or raw CHR back into a picture.
#include "pipeline.h"

#include "bank.h"
#include "chrpicture.h"
#include "colorfit.h"
#include "colororder.h"
#include "console.h"
#include "lumarc.h"
#include "messages.h"
#include "metatiles.h"
#include "options.h"
#include "outputs.h"
#include "colorpicture.h"
#include "palettesearch.h"
#include "picture.h"
#include "rle.h"
#include "shown.h"
#include "status.h"
#include "tilebudget.h"
#include "tileset.h"

namespace {

// A picture that could not be read is told once the outputs are found, so
// that a refusal of theirs comes alone; the picture check then refuses it.
int tellUnreadable(Run &run)
{
    if (run.image.isNull() && !run.whyUnreadable.isEmpty())
        printLine(stderr, msgCantRead, run.inputName.constData(),
                  run.whyUnreadable.toLocal8Bit().constData());
    return statusDone;
}

// Each step takes what the ones before it made.
const Step conversion[] = {
    readBank,       // --tiles-from
    readLevel,      // --collision, --metatiles-from
    tellUnreadable, //
    findColors,     // --colors auto: the fewest sub-palettes
    fitColors,      // --colors fit: a picture none hold, fitted
    indexColors,    // --colors: the picture by its NES colours
    orderColors,    // --colors auto: the order that keeps the fewest tiles
    cutTiles,       // the picture check, and its tiles
    drawSheet,      // --metasprites
    orderSprites,   // --order 8x16
    makeAttributes, // --attributes, --screen
    makePalette,    // --palette
    keepUnique,     // --unique
    limitTiles,     // --max-tiles
    makeLevel,      // --metatiles, --map
    makePreview,    // --preview
    makeNametable,  // --nametable, --screen
    packRle,        // --rle
    drawShown,      // --show, --changes, the Fit line: from the bytes above
};

// The way back's steps.
const Step drawing[] = {
    readChr,  // the CHR file, whole tiles
    drawTiles // the picture, in greys or the first sub-palette's colours
};

int runSteps(Run &run, const Step *first, const Step *last)
{
    for (const Step *step = first; step != last; ++step) {
        const int status = (*step)(run);
        run.matcher.tellFarColors(); // those the step matched past the first few
        if (status != statusDone)
            return status;
    }
    printStatus("%s", msgDone);
    return run.outputs.commit(run);
}

} // namespace

Run::Run(const Settings &settings, const QByteArray &inputName, Outputs &outputs)
    : settings(settings), inputName(inputName), outputs(outputs), matcher(settings.matcher),
      colors(settings.colors.value_or(SubPalettes()))
{
}

int convert(const Settings &settings, const QByteArray &inputName, const QByteArray &outputName)
{
    Outputs outputs;
    Run run(settings, inputName, outputs);
    run.image = loadPicture(inputName, &run.whyUnreadable);
    run.original = run.image; // shared, not copied, until a step changes run.image
    if (const int status = outputs.open(settings, inputName, outputName);
        status != statusDone)
        return status;
    // Metatiles take the tile numbers and the areas' sub-palettes.
    run.needsNametable = outputs.asked(Output::Nametable) || outputs.asked(Output::Screen)
                      || outputs.asked(Output::Metatiles);
    run.needsAttributes = outputs.asked(Output::Attributes) || outputs.asked(Output::Screen)
                       || outputs.asked(Output::Metatiles);
    return runSteps(run, std::begin(conversion), std::end(conversion));
}

int reverse(const Settings &settings, const QByteArray &inputName, const QByteArray &outputName)
{
    Outputs outputs;
    Run run(settings, inputName, outputs);
    run.inputRead = readWholeFile(inputName, chrLimit, &run.tiles, &run.whyUnreadable);
    if (const int status = outputs.open(settings, inputName, outputName);
        status != statusDone)
        return status;
    return runSteps(run, std::begin(drawing), std::end(drawing));
}
