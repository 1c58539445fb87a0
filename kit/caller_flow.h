#ifndef KIT_CALLER_FLOW_H_
#define KIT_CALLER_FLOW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Every state machine of the suite has one shape and one set of words: the door flows here, and
// the transfer protocols of the communications kit the same way.
// - A scoped `enum class State` names the states, numbered from 0; `state_` holds the current one.
// - One table indexed by the state holds a row per state, in the order of the enum; a
//   static_assert (CoversStates) checks that it covers the enum.
// - A door flow's row is {state, enter, on_key} (FlowState): `Enter<Name>()` shows the state's
//   screen when the state is entered, `On<Name>Key(key)` handles a key there; either may be
//   null (nothing to show, keys ignored). The flow's `Enter(State)` makes a state current and
//   runs its enter; `HandleKey` runs the current state's on_key.
// - A protocol's row is {state, on_step}: `On<Name>Step()` does one step of the transfer in
//   that state.
//
// A door's dialogue with its caller is such a machine, driven by single keys:
//
//   flow.Start();
//   while (!flow.Finished()) flow.HandleKey(NextKey());
class CallerFlow {
 public:
  virtual ~CallerFlow() = default;
  // Shows the first screen.
  virtual void Start() = 0;
  // A key from the caller, or a character key of the local keyboard.
  virtual void HandleKey(uint8_t key) = 0;
  // The farewell was shown: the door may end.
  virtual bool Finished() const = 0;
  // The lines a display file shows for one of its lines that holds an "@" (after the kit's
  // markers were taken), for a flow with markers of its own: the line as it is otherwise.
  virtual std::vector<std::string> ExpandDisplayLine(const std::string& line) const {
    return {line};
  }
};

// One row of a door flow's table of states.
template <typename Flow, typename State>
struct FlowState {
  State state;
  void (Flow::*enter)();              // shows the state's screen; null: nothing to show
  void (Flow::*on_key)(uint8_t key);  // a key in the state; null: keys are ignored
};

// Whether rows holds one row per state from the first (0) to last, each at its state's index.
template <typename Row, size_t N, typename State>
constexpr bool CoversStates(const Row (&rows)[N], State last) {
  if (N != static_cast<size_t>(last) + 1) return false;
  for (size_t i = 0; i < N; ++i) {
    if (static_cast<size_t>(rows[i].state) != i) return false;
  }
  return true;
}

// The row of a state in a table that covers the states.
template <typename Row, size_t N, typename State>
constexpr const Row& RowOf(const Row (&rows)[N], State state) {
  return rows[static_cast<size_t>(state)];
}

}  // namespace kit

#endif  // KIT_CALLER_FLOW_H_
