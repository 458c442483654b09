/*
 * Replaces the reason of failed files whose text is exactly kNotReadableText with a closer one;
 * all other outcomes keep their own reason.
 */
#include "save/ui/UnreadableReasons.h"

#include "platform/PdfFileCheck.h"
#include "save/SaveRun.h"

namespace tt::save {

void tellUnreadableApart(SaveResult &result) {
    using tt::platform::PdfFileCheck;
    for (FileOutcome &file : result.files) {
        if (file.status == FileOutcome::Status::Failed && file.reason == SaveRun::kNotReadableText)
            file.reason = PdfFileCheck::reasonText(PdfFileCheck::classify(file.pdf));
    }
}

} // namespace tt::save
