#ifndef KIT_PORT_LAYER_H_
#define KIT_PORT_LAYER_H_

// The device layer a program drives its port through (the caller's port of a door, the modem
// of the control center) and the settings every program here opens and closes a port with:
//
//   InstallDeviceLayer(comm, device);
//   comm.OpenPort(port, index, rate, parity, data_bits, 1, port_settings::kRingSize, ...);
//   bool fifo_on = StartFlowControl(comm, *port, device, /*drop_lines_on_close=*/false);
//   ...
//   StopFlowAndClose(comm, port, device, fifo_on);

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/comm_kit.h"

namespace kit {

// The device layer that talks to a port; each is chosen by its letter.
enum class Device : char {
  kNone = '\0',  // no switch
  kUart = 'U',
  kDigiBoard = 'D',
  kFossil = 'F',
};

namespace port_settings {
constexpr uint16_t kRingSize = 4096;  // each of the input and output rings
constexpr uint16_t kSettleMs = 100;   // the pause after opening
constexpr uint16_t kFlowHighMark = 1800;
constexpr uint16_t kFlowLowMark = 200;
constexpr uint8_t kFlowOptions = 0x0A;  // RTS dropped to hold the far end, CTS needed to send
constexpr uint8_t kFifoTrigger = 8;
constexpr uint16_t kDrainTicks = 1092;  // about 60 seconds
constexpr uint8_t kTableAsGiven = 3;    // UART machine type that keeps the COM3/COM4 entries
}  // namespace port_settings

// "Using ... driven communications." for the device (empty for kNone).
std::string_view DeviceAnnouncement(Device device);
// Installs the device's layer in the kit; the UART's for anything but DigiBoard and FOSSIL.
void InstallDeviceLayer(comm::CommKit& comm, Device device);

// Points port_number's entry of the port table at the given base address and IRQ (its
// vector from VectorForIrq); on the UART layer COM3 and COM4 keep the entries as given.
void OverridePortEntry(comm::CommKit& comm, Device device, uint8_t port_number, uint16_t base,
                       uint8_t irq);
// "Opening Port #n, IRQ: i, BaseAddr: b", the log's words for such an entry being opened.
std::string OpeningPortText(uint8_t port_number, uint8_t irq, int32_t base);
// The interrupt vector for an IRQ override: 0 for none, IRQ + 8 for 1..7, IRQ + 68h above.
uint8_t VectorForIrq(uint8_t irq);

// Sets up flow control on a port just opened: the DigiBoard's own, else hardware flow with
// the port's settings restored on close (its lines dropped then, or kept up) and, on the UART
// layer, the FIFO of a 16550A switched on. True when the FIFO was switched on.
bool StartFlowControl(comm::CommKit& comm, comm::ComPort& port, Device device,
                      bool drop_lines_on_close);
// Takes flow control down, waits for the output to drain, switches the FIFO off when
// StartFlowControl switched it on, and closes the port (port is null after).
void StopFlowAndClose(comm::CommKit& comm, comm::ComPort*& port, Device device, bool fifo_on);
// The carrier detect bit of the port's modem status, read through the device's layer.
bool CarrierDetected(comm::CommKit& comm, comm::ComPort& port, Device device);

}  // namespace kit

#endif  // KIT_PORT_LAYER_H_
