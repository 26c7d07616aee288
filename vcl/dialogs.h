// Message dialogs.
#pragma once

#include <functional>
#include <set>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbHelp };
using TMsgDlgButtons = std::set<TMsgDlgBtn>;

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
              mrNo = 7, mrAll = 8;

// A modal message box; answers the button chosen (mrYes...).  Escape answers
// the safe choice: No, else Cancel, else OK.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);

// Answers MessageDlg in place of the dialog when set.
using TDialogAnswerer = std::function<int(const std::string& Caption, const std::string& Msg)>;
void SetDialogAnswerer(TDialogAnswerer A);
