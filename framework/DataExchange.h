// Data exchange and validation: values moved between a form's controls and plain members.
#pragma once

#include <stdexcept>
#include <string>

#include "framework/ControlForm.h"

// One exchange, to the controls or (saveAndValidate) from them with validation. The first
// control whose value fails shows the standard message, gets the focus, and ends the
// exchange through Fail.
class CDataExchange {
public:
    CDataExchange(ControlForm& form, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), form_(form) {}

    const bool m_bSaveAndValidate;

    // The control with this id, remembered as the one a failure puts the focus on.
    QWidget* PrepareCtrl(int id);
    QWidget* PrepareEditCtrl(int id);
    // Puts the focus on the last prepared control (an edit's text selected) and ends the
    // exchange.
    [[noreturn]] void Fail();
    ControlForm& Form() const { return form_; }

private:
    ControlForm& form_;
    int lastControl_ = 0;
};

// What Fail throws; UpdateData catches it and answers false.
class DataExchangeFailure : public std::exception {
public:
    const char* what() const noexcept override { return "data exchange failed"; }
};

// Binds a member to the control of this id, once; the control must be of that class.
template <class Control>
void DDX_Control(CDataExchange* dx, int id, Control*& member) {
    if (member) return;
    member = dynamic_cast<Control*>(dx->PrepareCtrl(id));
    if (!member)
        throw std::logic_error("control " + std::to_string(id) + " is not of the class asked");
}

void DDX_Check(CDataExchange* dx, int id, bool& value);
// The index of the checked button of the radio group that begins at firstId (-1: none).
void DDX_Radio(CDataExchange* dx, int firstId, int& value);
void DDX_Text(CDataExchange* dx, int id, unsigned& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, std::string& value);

// Checks, when saving, that the value just exchanged lies within min and max.
void DDV_MinMaxUInt(CDataExchange* dx, unsigned value, unsigned min, unsigned max);
void DDV_MinMaxDouble(CDataExchange* dx, double value, double min, double max);
