#pragma once

#include <libimagequant.h>

namespace tt::imaging {

// libimagequant, the GIF encoder's palette chooser, loaded on the first picture that needs it
// rather than at every start: it and the OpenMP runtime it brings cost each process their
// loading and set-up, and most runs write no GIF.
struct ImageQuantizer {
    decltype(&liq_attr_create) attrCreate;
    decltype(&liq_attr_destroy) attrDestroy;
    decltype(&liq_set_max_colors) setMaxColors;
    decltype(&liq_set_speed) setSpeed;
    decltype(&liq_image_create_rgba) imageCreateRgba;
    decltype(&liq_image_destroy) imageDestroy;
    decltype(&liq_image_quantize) imageQuantize;
    decltype(&liq_result_destroy) resultDestroy;
    decltype(&liq_get_palette) getPalette;

    // The library's functions; null when it can't be loaded (not installed, or without one of
    // them). Loaded once per process, from any thread.
    static const ImageQuantizer *get();
};

} // namespace tt::imaging
