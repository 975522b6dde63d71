// One data exchange between a window's controls and its members, as UpdateData runs it.
#pragma once

#include <functional>

class CDataExchange;
class ControlForm;

// Runs doDataExchange over form's controls, to them or (saveAndValidate) from them. What the
// controls report meanwhile is not handled, so moving a value into a control does not come
// back as the user's change. False when a value failed (its message shown, its control
// focused).
bool ExchangeData(ControlForm& form, bool saveAndValidate,
                  const std::function<void(CDataExchange*)>& doDataExchange);
