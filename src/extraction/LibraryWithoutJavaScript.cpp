// The PDF library's JavaScript entry points, for a program that never runs a document's
// scripts. Nothing here enables JavaScript, so a document's script engine is always null and
// the library's form code never calls into one; defining these here keeps the library's own
// script engine, and the interpreter library it needs, out of the executable: one shared
// library fewer to load at every start. Test programs, which link the engine as an archive,
// still take the library's own versions; they behave the same while no script is enabled.
extern "C" {
#include <mupdf/pdf.h>
}

extern "C" {

void pdf_enable_js(fz_context *, pdf_document *) {}

void pdf_disable_js(fz_context *, pdf_document *) {}

int pdf_js_supported(fz_context *, pdf_document *) {
    return 0;
}

void pdf_drop_js(fz_context *, pdf_js *) {}

pdf_js_console *pdf_js_get_console(fz_context *, pdf_document *) {
    return nullptr;
}

void pdf_js_set_console(fz_context *, pdf_document *, pdf_js_console *, void *) {}

void pdf_js_event_init(pdf_js *, pdf_obj *, const char *, int) {}

void pdf_js_event_init_keystroke(pdf_js *, pdf_obj *, pdf_keystroke_event *) {}

// What a field's event comes to with no script to refuse or change it: accepted as it is.
int pdf_js_event_result(pdf_js *) {
    return 1;
}

int pdf_js_event_result_keystroke(pdf_js *, pdf_keystroke_event *) {
    return 1;
}

int pdf_js_event_result_validate(pdf_js *, char **newValue) {
    *newValue = nullptr;
    return 1;
}

char *pdf_js_event_value(pdf_js *) {
    static char empty[] = "";
    return empty;
}

void pdf_js_execute(pdf_js *, const char *, const char *, char **result) {
    if (result)
        *result = nullptr;
}

} // extern "C"
