#ifndef PYXPL_DEBIT_FLOW_H_
#define PYXPL_DEBIT_FLOW_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kit/caller_flow.h"
#include "pyxpl/debit_config.h"
#include "pyxpl/debit_transaction.h"
#include "pyxpl/validation.h"

namespace kit {
class Door;
}

namespace pyxpl {

// One question of the table of questions (defined with it).
struct DebitQuestion;

// The paperless door's flow: one debit per run, from the welcome through the questions and the
// edit menu to the signature. Every key goes to HandleKey; an agreed debit goes to the write
// function.
class DebitFlow : public kit::CallerFlow {
 public:
  using WriteFunction = std::function<void(DebitTransaction&)>;
  // door, config and write must outlive the flow.
  DebitFlow(kit::Door& door, const DebitConfig& config, WriteFunction write);

  // Start-up: the debit cleared, with the door's merchant code.
  void ResetTransaction();
  void Start() override { Enter(State::kWelcome); }
  void HandleKey(uint8_t key) override;
  // The door said it returns to the BBS.
  bool Finished() const override { return session_over_; }

  State state() const { return state_; }
  bool edit_mode() const { return edit_mode_; }
  bool window_on() const { return window_on_; }
  const DebitTransaction& debit() const { return debit_; }
  const AnswerBuffer& buffer() const { return buffer_; }

  // Text in the window with or without a line end (written plainly while the window is off).
  void WindowLine(std::string_view text, bool line_end = true);
  // Clears the window's used rows, repairs the frame beside them and starts at its top left.
  void WindowClear();

 private:
  using Row = kit::FlowState<DebitFlow, State>;
  // The row of each state, in the order of the states.
  static const Row kStates[];

  // Makes the state current and shows its screen or question.
  void Enter(State state);
  void EnterWelcome();
  void EnterLeave();
  void EnterRoutingNotice();
  void EnterQuestion();  // the questions asked with the common prompt
  void EnterAccountType();
  void EnterAmount();
  void EnterEditMenu();
  void EnterAuthorization();
  void EnterCompleted();

  void OnWelcomeKey(uint8_t key);
  void OnRoutingNoticeKey(uint8_t key);
  void OnQuestionKey(uint8_t key);  // the questions, the account type, the amount, the signature
  void OnFixedAmountKey(uint8_t key);
  void OnEditMenuKey(uint8_t key);
  void Submit();
  void AfterSignature();
  void Reject(const std::string& message);
  void GoBack();
  State NextState() const;
  void ChooseFromMenu(std::string_view choice);
  // The stored value an edited step starts from.
  std::string StoredForShow(State state) const;

  kit::Door& door_;
  const DebitConfig& config_;
  WriteFunction write_;
  DebitTransaction debit_;
  AnswerBuffer buffer_;
  State state_ = State::kNone;
  bool edit_mode_ = false;
  bool window_on_ = false;
  int window_column_ = 1;
  int window_row_ = 1;
  bool session_over_ = false;
};

}  // namespace pyxpl

#endif  // PYXPL_DEBIT_FLOW_H_
