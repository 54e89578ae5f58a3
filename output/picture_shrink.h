#pragma once
// Shrinking RGB pixels with stb_image_resize, in tiles: its set-up for shrinking a side takes
// time in proportion to that side's output times its input (a 2 x 131070 picture: ten seconds),
// so each tile is resized on its own, with enough rows and columns around it that its filter
// reads what it would read in the whole picture.
#include <vector>

namespace qb::output::detail {

// One run of output pixels along a side and the input pixels it is made from.
struct ShrinkBand {
    int out0 = 0;
    int outCount = 0;
    int in0 = 0;
    int inCount = 0;
    float shift = 0;  // output = input * scale - shift, in the band's own pixels
};

// The runs that cover outSize pixels made from inSize ones; one when the side is short or grows.
std::vector<ShrinkBand> shrinkBands(int inSize, int outSize);

// Resizes w x h RGB pixels (sRGB) into out, outW x outH; false when stb_image_resize fails.
bool shrinkRgb(const unsigned char* rgb, int w, int h, unsigned char* out, int outW, int outH);

}  // namespace qb::output::detail
