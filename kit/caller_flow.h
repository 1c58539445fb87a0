#ifndef KIT_CALLER_FLOW_H_
#define KIT_CALLER_FLOW_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// A door's dialogue with its caller: one state machine whose states each show their screen on
// entry (through the flow's ShowState) and handle their keys in one handler.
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

}  // namespace kit

#endif  // KIT_CALLER_FLOW_H_
