#ifndef PYX_CHECK_FLOW_H_
#define PYX_CHECK_FLOW_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/caller_flow.h"
#include "kit/input.h"
#include "kit/session_state.h"
#include "pyx/check_config.h"
#include "pyx/check_transaction.h"
#include "pyx/validation.h"

namespace kit {
class Door;
}

namespace pyx {

// The states of the check door. Each shows its screen on entry and handles its keys in one
// handler (the flow's table of states).
enum class State : uint8_t {
  kNone,
  kWaitForEnter,  // after the completion texts
  kStart,
  kWelcome,
  kShowCheck,  // the picture or a clear screen before question 1
  kGoOn,       // yes/no after the welcome
  kDeclined,
  kAccountType,
  kAccountCheck,  // the check number inside the account number?
  kReview,
  kFixedAmount,  // waits under a fixed amount
  // The questions, first pass.
  kName1,
  kName2,
  kAddress,
  kCity,
  kStateCode,
  kZip,
  kPhone,
  kCheckNumber,
  kRoutingNumber,
  kAccountNumber,
  kAmount,
  kEditMenu,
  // The questions, reached from the edit menu.
  kEditName1,
  kEditName2,
  kEditAddress,
  kEditCity,
  kEditStateCode,
  kEditZip,
  kEditPhone,
  kEditCheckNumber,
  kEditRoutingNumber,
  kEditAccountNumber,
  kEditAmount,
  kQuit,
  kError,
  kFarewell,
  kQuitAtIdentification,
  kComplete,
  kIdentification,
  kLicence,
  kSsn,  // the last state
};

// One question of the check (defined with the table of questions).
struct CheckQuestion;

// The paper-check door's flow: one check per run, from the welcome to the farewell. Every key
// goes to HandleKey; the flow stores the check through the store function it was given.
class CheckFlow : public kit::CallerFlow {
 public:
  using StoreFunction = std::function<void(const CheckTransaction&)>;
  // door, config and store must outlive the flow.
  CheckFlow(kit::Door& door, const CheckConfig& config, StoreFunction store);

  // Start-up: the answers prefilled from the configuration and the caller's name, all failure
  // counters 0.
  void ResetTransaction();
  void Start() override { Enter(State::kStart); }
  void HandleKey(uint8_t key) override;
  bool Finished() const override { return finished_; }

  State state() const { return state_; }
  const CheckTransaction& check() const { return check_; }
  bool picture_mode() const { return picture_mode_; }
  const std::string& error_message() const { return error_message_; }
  const FailureCounters& counters() const { return counters_; }

  // Checks the field being edited (the editor's buffer) against its rules; counts a failure
  // and, past a limit, gives up. Stores the answer when it passes or when silent. Returns
  // whether it passed.
  bool ValidateAnswer(bool silent);

 private:
  using Question = CheckQuestion;
  using Row = kit::FlowState<CheckFlow, State>;
  // The row of each state, in the order of the states.
  static const Row kStates[];

  // Makes the state current and shows its screen.
  void Enter(State state);
  // Entry of each state.
  void EnterStart();
  void EnterWelcome();
  void EnterShowCheck();
  void EnterGoOn();
  void EnterDeclined();
  void EnterAccountType();
  void EnterAccountCheck();
  void EnterReview();
  void EnterQuestion();  // first pass and edit menu alike
  void EnterFixedAmount();
  void EnterEditMenu();
  void EnterQuit();
  void EnterError();
  void EnterFarewell();
  void EnterComplete();
  void EnterIdentification();
  void EnterIdentityNumber();  // the licence or the Social Security number

  // Keys of each state that takes keys.
  void OnWaitForEnterKey(uint8_t key);
  void OnGoOnKey(uint8_t key);
  void OnAccountTypeKey(uint8_t key);
  void OnAccountCheckKey(uint8_t key);
  void OnReviewKey(uint8_t key);
  void OnFixedAmountKey(uint8_t key);
  void OnQuestionKey(uint8_t key);
  void OnEditMenuKey(uint8_t key);
  void OnQuitKey(uint8_t key);
  void OnErrorKey(uint8_t key);
  void OnQuitAtIdentificationKey(uint8_t key);
  void OnIdentificationKey(uint8_t key);
  void OnIdentityNumberKey(uint8_t key);

  // The answer a question edits for the current account type.
  CheckField FieldOf(const Question& question) const;
  bool MayLeaveBackwards(const Question& question, bool edit) const;
  // Submitting an answer: on to NextState when it passes, to the error screen when not.
  void SubmitAnswer();
  void LeaveBackwards();
  void RedrawAnswer(const std::string& answer);
  // Starts a one-key prompt with these options.
  void StartChoice(std::vector<kit::ChoiceOption> options);

  void EmptyLines(int count);
  // Clears rows first..last when the picture is shown (in plain colours).
  void ClearPictureRows(int first, int last);
  // After a one-key prompt's ENTER: rows 14 to 22 cleared on the picture, else two empty lines.
  void ClearAfterMenu();

  kit::Door& door_;
  const CheckConfig& config_;
  StoreFunction store_;
  CheckTransaction check_;
  FailureCounters counters_;
  std::string error_message_;
  CheckField field_ = CheckField::kAccountName1;  // the answer being edited
  std::vector<kit::ChoiceOption> choices_;        // of the one-key prompt shown

  State state_ = State::kNone;
  State next_ = State::kNone;      // where ENTER leads
  State previous_ = State::kNone;  // where ESC leads
  State fixed_amount_from_ = State::kAmount;
  bool picture_mode_ = false;  // the check picture is on the caller's screen
  bool finished_ = false;
};

}  // namespace pyx

#endif  // PYX_CHECK_FLOW_H_
