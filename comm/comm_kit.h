#ifndef COMM_COMM_KIT_H_
#define COMM_COMM_KIT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "comm/device_layer.h"
#include "comm/digi.h"
#include "comm/fossil.h"
#include "comm/open_port_registry.h"
#include "comm/port.h"
#include "comm/status.h"
#include "comm/timer.h"
#include "comm/uart.h"

namespace platform {
class Clock;
class ExitChain;
}  // namespace platform

namespace comm {

// The communications kit of one program: the status word, the registry of open ports, the
// device layers and which one is active, and the port utilities built on the active layer.
// Constructed with the UART layer active, as at program start; a front end installs another
// before its first open. Every operation and utility sets status() to 0 on entry and leaves
// the code of the first failure in it.
class CommKit {
 public:
  CommKit(pc::Machine& machine, platform::Clock& clock);
  // Closes every port still open.
  ~CommKit();
  CommKit(const CommKit&) = delete;
  CommKit& operator=(const CommKit&) = delete;

  pc::Machine& machine() { return machine_; }
  platform::Clock& clock() { return clock_; }
  CommStatus status() const { return status_; }
  void set_status(CommStatus code) { status_ = code; }

  // Device layers. Only one is active; it is chosen before the first open.
  void InstallUartLayer() { layer_ = &uart_; }
  void InstallFossilLayer() { layer_ = &fossil_; }
  void InstallDigiLayer() { layer_ = &digi_; }
  // The table a program starts with: every operation reports kNoDeviceLayer.
  void InstallDefaultLayer() { layer_ = &no_layer_; }
  DeviceLayer& layer() { return *layer_; }
  UartLayer& uart() { return uart_; }
  FossilLayer& fossil() { return fossil_; }
  DigiLayer& digi() { return digi_; }

  OpenPortRegistry& registry() { return registry_; }

  // The active layer's operations (see DeviceLayer).
  void OpenPort(ComPort*& port, uint8_t port_number, int32_t baud, Parity parity, uint8_t data_bits,
                uint8_t stop_bits, uint16_t input_size, uint16_t output_size,
                uint16_t options = option::kDefault) {
    layer_->OpenPort(port, port_number, baud, parity, data_bits, stop_bits, input_size, output_size,
                     options);
  }
  void OpenPortAsIs(ComPort*& port, uint8_t port_number, uint16_t input_size,
                    uint16_t output_size) {
    layer_->OpenPortAsIs(port, port_number, input_size, output_size);
  }
  void ClosePort(ComPort*& port) { layer_->ClosePort(port); }
  void SetLineParams(ComPort& port, int32_t baud, Parity parity, uint8_t data_bits,
                     uint8_t stop_bits) {
    layer_->SetLineParams(port, baud, parity, data_bits, stop_bits);
  }
  LineParams GetLineParams(ComPort& port, bool from_hardware) {
    return layer_->GetLineParams(port, from_hardware);
  }
  void SetModemLines(ComPort& port, bool dtr, bool rts) { layer_->SetModemLines(port, dtr, rts); }
  void GetModemLines(ComPort& port, bool& dtr, bool& rts) { layer_->GetModemLines(port, dtr, rts); }
  uint8_t ReadChar(ComPort& port) { return layer_->ReadChar(port); }
  uint8_t PeekInput(ComPort& port, uint16_t n) { return layer_->PeekInput(port, n); }
  void WriteChar(ComPort& port, uint8_t c) { layer_->WriteChar(port, c); }
  void KickTransmitter(ComPort& port) { layer_->KickTransmitter(port); }
  bool InputReady(ComPort& port) { return layer_->InputReady(port); }
  bool OutputReady(ComPort& port) { return layer_->OutputReady(port); }
  void SendBreakSignal(ComPort& port) { layer_->SendBreakSignal(port); }
  void ReportError(ComPort& port, CommStatus code) { layer_->ReportError(port, code); }
  void OverridePortTable(uint8_t port_number, uint16_t base, uint8_t irq, uint8_t vector) {
    layer_->OverridePortTable(port_number, base, irq, vector);
  }

  // Port utilities.
  // Refuses the whole string when it does not fit, unless option kWritePartial is set; then
  // writes what fits. Stops at the first failing character.
  void WriteString(ComPort& port, std::string_view text);
  // Returns how many bytes were written. Length 0 is a programming error.
  size_t WriteBlock(ComPort& port, const uint8_t* data, size_t length);
  // As WriteBlock; on a port that allows block copy, copies what fits straight into the
  // output ring and starts the transmitter.
  size_t WriteBlockFast(ComPort& port, const uint8_t* data, size_t length);
  uint16_t InputCount(const ComPort& port) const { return port.input().count(); }
  uint16_t OutputCount(const ComPort& port) const { return port.output().count(); }
  uint16_t OutputFree(const ComPort& port) const { return port.output().free(); }
  void ClearInput(ComPort& port);
  void ClearOutput(ComPort& port);
  // Waits until everything written has left (the ring and the driver or chip behind it), the
  // ticks run out or the abort check stops it.
  void WaitOutputDrained(ComPort& port, uint16_t ticks);
  // True when count bytes fit in the output ring before the ticks run out.
  bool WaitOutputRoom(ComPort& port, uint16_t count, int32_t ticks);
  // Options: 01h DTR and 02h RTS are dropped to hold the remote sender; 04h DSR and 08h CTS
  // must be up before sending; 10h, 20h, 40h, 80h make DTR, RTS, DSR, CTS active-low.
  void SetHardwareFlow(ComPort& port, uint16_t high_mark, uint16_t low_mark, uint8_t options);
  void ClearHardwareFlow(ComPort& port);
  void SetRtsLine(ComPort& port, bool up);
  void SetDtrLine(ComPort& port, bool up);
  // The modem status image, then image &= keep_mask. Pass modem_status::kKeepLevels to clear
  // the change bits; bit 7 is carrier detect.
  uint8_t TakeModemStatus(ComPort& port, uint8_t keep_mask);
  uint16_t GetUartBase(const ComPort& port) const { return port.uart_base(); }
  void SetAbortCheck(ComPort& port, std::function<bool()> abort_check);
  void SetPortOption(ComPort& port, uint16_t bits);
  void ClearPortOption(ComPort& port, uint16_t bits);
  // True with status 2923 when the timer is done, or 2926 when the port's abort check says so.
  bool CheckTimeoutOrAbort(ComPort& port, TickTimer& timer);

  // Timers on the kit's clock.
  void StartTimer(TickTimer& timer, int32_t ticks) { comm::StartTimer(clock_, timer, ticks); }
  bool TimerDone(TickTimer& timer) { return comm::TimerDone(clock_, timer); }
  int32_t TicksElapsed(TickTimer& timer) { return comm::TicksElapsed(clock_, timer); }
  void DelayMs(uint16_t ms) { comm::DelayMs(clock_, ms); }

  // One round of a wait until done(): the machine first moves what it can; when that is not
  // enough, time passes briefly and the machine delivers interrupts again.
  void WaitStep(const std::function<bool()>& done);
  // One round of a wait whose caller looks for itself afterwards what changed.
  void WaitStep() {
    WaitStep([] { return false; });
  }

  // Exit clean-up: closes every registered port through its own layer.
  void CloseAllPorts();
  // Puts CloseAllPorts into the program's exit chain.
  void InstallExitCleanup(platform::ExitChain& chain);

 private:
  pc::Machine& machine_;
  platform::Clock& clock_;
  CommStatus status_ = status::kOk;
  OpenPortRegistry registry_;
  DeviceLayer no_layer_;
  FossilLayer fossil_;
  DigiLayer digi_;
  UartLayer uart_;
  DeviceLayer* layer_ = &no_layer_;
};

}  // namespace comm

#endif  // COMM_COMM_KIT_H_
