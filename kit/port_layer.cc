/*
 * Hides the differences between the UART, DigiBoard and FOSSIL layers behind functions that take a
 * Device. The same Device must be passed from installing the layer to closing the port, since each
 * step branches on it. StartFlowControl's result also has to travel to StopFlowAndClose, because
 * nothing here remembers whether the FIFO was switched on.
 */
#include "kit/port_layer.h"

namespace kit {

namespace {

struct DeviceText {
  Device device;
  std::string_view announcement;
};

constexpr DeviceText kDevices[] = {
    {Device::kUart, "Using UART driven communications."},
    {Device::kDigiBoard, "Using DigiBoard driven communications."},
    {Device::kFossil, "Using FOSSIL driven communications."},
};

}  // namespace

std::string_view DeviceAnnouncement(Device device) {
  for (const DeviceText& d : kDevices) {
    if (d.device == device) return d.announcement;
  }
  // kNone has no row in the table and ends up here.
  return {};
}

void InstallDeviceLayer(comm::CommKit& comm, Device device) {
  switch (device) {
    case Device::kDigiBoard:
      comm.InstallDigiLayer();
      break;
    case Device::kFossil:
      comm.InstallFossilLayer();
      break;
    default:
      comm.InstallUartLayer();
      break;
  }
}

void OverridePortEntry(comm::CommKit& comm, Device device, uint8_t port_number, uint16_t base,
                       uint8_t irq) {
  // Must come before the table entry is written below, so that the given values for these two
  // ports are kept.
  if (device == Device::kUart && (port_number == 3 || port_number == 4)) {
    comm.uart().set_machine_type(port_settings::kTableAsGiven);
  }
  // Ports count from 1 and the table from 0, so COM3 is entry 2.
  comm.OverridePortTable(port_number - 1, base, irq, VectorForIrq(irq));
}

std::string OpeningPortText(uint8_t port_number, uint8_t irq, int32_t base) {
  return "Opening Port #" + std::to_string(port_number) + ", IRQ: " + std::to_string(irq) +
         ", BaseAddr: " + std::to_string(base);
}

uint8_t VectorForIrq(uint8_t irq) {
  if (irq == 0) return 0;
  // The first controller's vectors start at 08h and the second's at 70h: IRQ 4 gives 0Ch, and IRQ
  // 10 gives 0Ah + 68h = 72h.
  return irq < 8 ? irq + 8 : irq + 0x68;
}

bool StartFlowControl(comm::CommKit& comm, comm::ComPort& port, Device device,
                      bool drop_lines_on_close) {
  using namespace port_settings;
  // The DigiBoard branch leaves early: the close options and the FIFO below are not touched for
  // it, and the false keeps StopFlowAndClose away from the FIFO too.
  if (device == Device::kDigiBoard) {
    comm.digi().SetDigiFlow(port, kFlowHighMark, kFlowLowMark, kFlowOptions);
    return false;
  }
  bool fifo_on = false;
  // The device is tested first, so the UART is not probed when a FOSSIL driver runs the port.
  if (device == Device::kUart &&
      comm.uart().ClassifyUart(comm.GetUartBase(port), true) == comm::UartType::k16550A) {
    comm.uart().SetFifo(comm.GetUartBase(port), true, kFifoTrigger);
    fifo_on = true;
  }
  if (drop_lines_on_close) {
    comm.SetPortOption(port, comm::option::kRestoreOnClose | comm::option::kDropLinesOnClose);
  } else {
    comm.SetPortOption(port, comm::option::kRestoreOnClose);
    // Cleared explicitly, so that an option already set on the port cannot drop the lines against
    // the caller's wish.
    comm.ClearPortOption(port, comm::option::kDropLinesOnClose);
  }
  comm.SetHardwareFlow(port, kFlowHighMark, kFlowLowMark, kFlowOptions);
  return fifo_on;
}

void StopFlowAndClose(comm::CommKit& comm, comm::ComPort*& port, Device device, bool fifo_on) {
  if (device == Device::kDigiBoard) {
    comm.digi().ClearDigiFlow(*port);
  } else {
    comm.ClearHardwareFlow(*port);
  }
  // Drained before the FIFO goes off: switching it off empties it, and what it held would
  // never reach the far end.
  comm.WaitOutputDrained(*port, port_settings::kDrainTicks);
  // The base address is looked up through the port, so this has to happen before ClosePort.
  if (fifo_on) comm.uart().SetFifo(comm.GetUartBase(*port), false, 0);
  comm.ClosePort(port);
  // The parameter is a reference to the caller's pointer, which therefore no longer points at the
  // closed port.
  port = nullptr;
}

bool CarrierDetected(comm::CommKit& comm, comm::ComPort& port, Device device) {
  uint8_t status = device == Device::kDigiBoard
                       ? comm.digi().TakeDigiModemStatus(port, comm::modem_status::kKeepLevels)
                       : comm.TakeModemStatus(port, comm::modem_status::kKeepLevels);
  return (status & comm::modem_status::kDcd) != 0;
}

}  // namespace kit
