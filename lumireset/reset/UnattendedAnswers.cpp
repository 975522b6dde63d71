// Answers for a run without questions: Yes to go on, the clearing chosen by options.
#include "lumireset/reset/UnattendedAnswers.h"

#include "lumireset/resources/string_table.h"

int UnattendedAnswers::Answer(const MessageBoxRequest& request) {
    using lumireset::LoadString;
    if ((request.type & MB_TYPEMASK) == MB_OK) {
        ((request.type & MB_ICONMASK) == MB_ICONEXCLAMATION ? err_ : out_)
            << request.text << std::endl;
        return IDOK;
    }
    if (request.text == LoadString(lumireset::IDS_CONFIRM)) return IDYES;
    if (request.text == LoadString(lumireset::IDS_CLEAR_USER_SETTINGS))
        return clearUserSettings_ ? IDYES : IDNO;
    if (request.text == LoadString(lumireset::IDS_CLEAR_CACHE)) return clearCache_ ? IDYES : IDNO;
    return (request.type & MB_TYPEMASK) == MB_OKCANCEL ? IDCANCEL : IDNO;
}
