/*
 * Opens the libimagequant shared library at run time and fills one process-wide table with its
 * functions. The first get() does this through load(), and later calls return the same pointer.
 * Callers see either a complete table or null.
 */
#include "imaging/ImageQuantizer.h"

#include <dlfcn.h>

namespace tt::imaging {

namespace {

constexpr const char *kLibrary = "libimagequant.so.0";

template <typename Function> bool resolve(void *library, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const ImageQuantizer *load() {
    // Never unloaded: the functions are used until the process ends.
    void *library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static ImageQuantizer quantizer;
    ImageQuantizer &q = quantizer;
    // The chain stops at the first missing symbol and leaves the later fields null, so a partly
    // filled table must not be handed out.
    const bool complete = resolve(library, "liq_attr_create", q.attrCreate) &&
                          resolve(library, "liq_attr_destroy", q.attrDestroy) &&
                          resolve(library, "liq_set_max_colors", q.setMaxColors) &&
                          resolve(library, "liq_set_speed", q.setSpeed) &&
                          resolve(library, "liq_image_create_rgba", q.imageCreateRgba) &&
                          resolve(library, "liq_image_destroy", q.imageDestroy) &&
                          resolve(library, "liq_image_quantize", q.imageQuantize) &&
                          resolve(library, "liq_result_destroy", q.resultDestroy) &&
                          resolve(library, "liq_get_palette", q.getPalette);
    return complete ? &quantizer : nullptr;
}

} // namespace

const ImageQuantizer *ImageQuantizer::get() {
    // Initialised once even when threads race here; a failed load is remembered as null and not
    // tried again.
    static const ImageQuantizer *const loaded = load();
    return loaded;
}

} // namespace tt::imaging
