/* The sample's tiles as C: lumarc -c writes sample.c, and cc65, told to put
 * data into the CHARS segment, places picData at the start of CHR ROM. */
#include "sample.c"
