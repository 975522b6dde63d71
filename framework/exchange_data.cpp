// UpdateData's one exchange, shared by form views and dialogs.
#include "framework/exchange_data.h"

#include "framework/ControlForm.h"
#include "framework/DataExchange.h"

bool ExchangeData(ControlForm& form, bool saveAndValidate,
                  const std::function<void(CDataExchange*)>& doDataExchange) {
    // An exchange may run inside another (a handler that calls UpdateData), so the lockout
    // goes back to what it was, not to off.
    struct Unlock {
        ControlForm& form;
        bool was;
        ~Unlock() { form.SetLockedOut(was); }
    } unlock{form, form.LockedOut()};
    form.SetLockedOut(true);
    CDataExchange exchange(form, saveAndValidate);
    try {
        doDataExchange(&exchange);
    } catch (const DataExchangeFailure&) {
        return false;
    }
    return true;
}
