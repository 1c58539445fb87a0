#ifndef PYX_CHECK_PICTURE_H_
#define PYX_CHECK_PICTURE_H_

#include "kit/session_state.h"
#include "pyx/check_transaction.h"

namespace kit {
class Door;
}

namespace pyx {

// Where the answers sit on the check picture (column, row).
constexpr kit::ScreenPosition kName1Pos{13, 2};
constexpr kit::ScreenPosition kName2Pos{13, 3};
constexpr kit::ScreenPosition kAddressPos{13, 4};
constexpr kit::ScreenPosition kCityPos{13, 5};
constexpr kit::ScreenPosition kStatePos{51, 5};
constexpr kit::ScreenPosition kZipPos{59, 5};
constexpr kit::ScreenPosition kPhonePos{48, 2};
constexpr kit::ScreenPosition kCheckDatePos{70, 3};
constexpr kit::ScreenPosition kCheckNumberPos{72, 2};
constexpr kit::ScreenPosition kRoutingNumberPos{9, 10};
constexpr kit::ScreenPosition kAccountNumberPos{21, 10};
constexpr kit::ScreenPosition kAmountPos{68, 6};
constexpr kit::ScreenPosition kPayeePos{21, 8};
// The "$" in front of the amount.
constexpr kit::ScreenPosition kDollarPos{67, 6};

// Questions, messages and prompts appear from this row down while the picture is shown.
constexpr int kQuestionRow = 14;
// Rows a passing answer clears, and rows the menus and notices use.
constexpr int kAnswerRowsEnd = 18;
constexpr int kErrorRow = 20;
constexpr int kPromptRowsEnd = 22;

// Clears the screen and draws the empty check with the payee; the cursor ends at row 14.
void DrawCheckPicture(kit::Door& door, const CheckTransaction& check);
// Writes every stored answer into the drawn picture; the cursor ends at row 14.
void FillCheckPicture(kit::Door& door, const CheckTransaction& check);
// The plain listing of the answers, for callers without the picture.
void ShowTransactionData(kit::Door& door, const CheckTransaction& check);

}  // namespace pyx

#endif  // PYX_CHECK_PICTURE_H_
