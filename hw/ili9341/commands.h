// The ILI9341's command set as the data sheet (V1.11) names it: each
// command's code, mnemonic and name, whether it takes parameters, pixel data or answers on
// the read line, and the number of parameter bytes of each write command.
// Firmware drivers, the panel model and the link decoder all use this table;
// a new command is added here once.
#ifndef HW_ILI9341_COMMANDS_H
#define HW_ILI9341_COMMANDS_H

#include <stdint.h>

namespace ili9341 {

// ---- Level 1 commands --------------------------------------------------------
inline constexpr uint8_t kNop = 0x00;
inline constexpr uint8_t kSoftwareReset = 0x01;
inline constexpr uint8_t kSleepIn = 0x10;
inline constexpr uint8_t kSleepOut = 0x11;
inline constexpr uint8_t kPartialModeOn = 0x12;
inline constexpr uint8_t kNormalDisplayModeOn = 0x13;
inline constexpr uint8_t kDisplayInversionOff = 0x20;
inline constexpr uint8_t kDisplayInversionOn = 0x21;
inline constexpr uint8_t kGammaSet = 0x26;
inline constexpr uint8_t kDisplayOff = 0x28;
inline constexpr uint8_t kDisplayOn = 0x29;
inline constexpr uint8_t kColumnAddressSet = 0x2A;
inline constexpr uint8_t kPageAddressSet = 0x2B;
inline constexpr uint8_t kMemoryWrite = 0x2C;
inline constexpr uint8_t kColorSet = 0x2D;
inline constexpr uint8_t kPartialArea = 0x30;
inline constexpr uint8_t kVerticalScrollingDefinition = 0x33;
inline constexpr uint8_t kTearingEffectLineOff = 0x34;
inline constexpr uint8_t kTearingEffectLineOn = 0x35;
inline constexpr uint8_t kMemoryAccessControl = 0x36;
inline constexpr uint8_t kVerticalScrollingStartAddress = 0x37;
inline constexpr uint8_t kIdleModeOff = 0x38;
inline constexpr uint8_t kIdleModeOn = 0x39;
inline constexpr uint8_t kPixelFormatSet = 0x3A;
inline constexpr uint8_t kMemoryWriteContinue = 0x3C;
inline constexpr uint8_t kSetTearScanline = 0x44;
inline constexpr uint8_t kWriteDisplayBrightness = 0x51;
inline constexpr uint8_t kWriteCtrlDisplay = 0x53;
inline constexpr uint8_t kWriteContentAdaptiveBrightness = 0x55;
inline constexpr uint8_t kWriteCabcMinimumBrightness = 0x5E;

// ---- Level 2 commands --------------------------------------------------------
inline constexpr uint8_t kRgbInterfaceSignalControl = 0xB0;
inline constexpr uint8_t kFrameRateControl = 0xB1;
inline constexpr uint8_t kFrameRateControlIdle = 0xB2;
inline constexpr uint8_t kFrameRateControlPartial = 0xB3;
inline constexpr uint8_t kDisplayInversionControl = 0xB4;
inline constexpr uint8_t kBlankingPorchControl = 0xB5;
inline constexpr uint8_t kDisplayFunctionControl = 0xB6;
inline constexpr uint8_t kEntryModeSet = 0xB7;
inline constexpr uint8_t kBacklightControl1 = 0xB8;
inline constexpr uint8_t kBacklightControl2 = 0xB9;
inline constexpr uint8_t kBacklightControl3 = 0xBA;
inline constexpr uint8_t kBacklightControl4 = 0xBB;
inline constexpr uint8_t kBacklightControl5 = 0xBC;
inline constexpr uint8_t kBacklightControl7 = 0xBE;
inline constexpr uint8_t kBacklightControl8 = 0xBF;
inline constexpr uint8_t kPowerControl1 = 0xC0;
inline constexpr uint8_t kPowerControl2 = 0xC1;
inline constexpr uint8_t kVcomControl1 = 0xC5;
inline constexpr uint8_t kVcomControl2 = 0xC7;
inline constexpr uint8_t kPositiveGamma = 0xE0;
inline constexpr uint8_t kNegativeGamma = 0xE1;
inline constexpr uint8_t kDigitalGamma1 = 0xE2;
inline constexpr uint8_t kDigitalGamma2 = 0xE3;
inline constexpr uint8_t kInterfaceControl = 0xF6;

// ---- Extended commands -------------------------------------------------------
inline constexpr uint8_t kPowerControlA = 0xCB;
inline constexpr uint8_t kPowerControlB = 0xCF;
inline constexpr uint8_t kDriverTimingA = 0xE8;
inline constexpr uint8_t kDriverTimingA2 = 0xE9;
inline constexpr uint8_t kDriverTimingB = 0xEA;
inline constexpr uint8_t kPowerOnSequence = 0xED;
inline constexpr uint8_t kEnable3Gamma = 0xF2;
inline constexpr uint8_t kPumpRatio = 0xF7;

// ---- Read commands -------------------------------------------------------------
// The controller answers these on its read line (SDO), which a write-only
// serial link does not wire; they are named so a trace can be read.
inline constexpr uint8_t kReadDisplayIdentification = 0x04;
inline constexpr uint8_t kReadDisplayStatus = 0x09;
inline constexpr uint8_t kReadDisplayPowerMode = 0x0A;
inline constexpr uint8_t kReadDisplayMadctl = 0x0B;
inline constexpr uint8_t kReadDisplayPixelFormat = 0x0C;
inline constexpr uint8_t kReadDisplayImageFormat = 0x0D;
inline constexpr uint8_t kReadDisplaySignalMode = 0x0E;
inline constexpr uint8_t kReadDisplaySelfDiagnostic = 0x0F;
inline constexpr uint8_t kMemoryRead = 0x2E;
inline constexpr uint8_t kMemoryReadContinue = 0x3E;
inline constexpr uint8_t kGetScanline = 0x45;
inline constexpr uint8_t kReadDisplayBrightness = 0x52;
inline constexpr uint8_t kReadCtrlDisplay = 0x54;
inline constexpr uint8_t kReadContentAdaptiveBrightness = 0x56;
inline constexpr uint8_t kReadCabcMinimumBrightness = 0x5F;
inline constexpr uint8_t kNvMemoryStatusRead = 0xD2;
inline constexpr uint8_t kReadId4 = 0xD3;
inline constexpr uint8_t kReadId1 = 0xDA;
inline constexpr uint8_t kReadId2 = 0xDB;
inline constexpr uint8_t kReadId3 = 0xDC;

// ---- NV memory commands ----------------------------------------------------------
inline constexpr uint8_t kNvMemoryWrite = 0xD0;
inline constexpr uint8_t kNvMemoryProtectionKey = 0xD1;

// ---- The command table -----------------------------------------------------------
// How a command's data bytes are taken.
enum class DataUse : uint8_t {
  Parameters,  // a fixed number of parameter bytes
  Pixels,      // memory write: pixel data up to the next command
  Read,        // the controller answers on its read line
};

struct Command {
  uint8_t code;
  const char* mnemonic;  // "CASET", as the data sheet's command list names it
  const char* name;      // "Column address set"
  DataUse use;
  uint8_t parameters;    // parameter bytes of a DataUse::Parameters command
};

inline constexpr DataUse kWrite = DataUse::Parameters;
inline constexpr DataUse kPixels = DataUse::Pixels;
inline constexpr DataUse kRead = DataUse::Read;

// Every command of the data sheet's command list (level 1, level 2 and the
// extended power and timing commands), with the parameter bytes of its
// command description. A new command is added here once.
inline constexpr Command kCommands[] = {
    {kNop, "NOP", "No operation", kWrite, 0},
    {kSoftwareReset, "SWRESET", "Software reset", kWrite, 0},
    {kReadDisplayIdentification, "RDDIDIF", "Read display identification information", kRead, 0},
    {kReadDisplayStatus, "RDDST", "Read display status", kRead, 0},
    {kReadDisplayPowerMode, "RDDPM", "Read display power mode", kRead, 0},
    {kReadDisplayMadctl, "RDDMADCTL", "Read display MADCTL", kRead, 0},
    {kReadDisplayPixelFormat, "RDDCOLMOD", "Read display pixel format", kRead, 0},
    {kReadDisplayImageFormat, "RDDIM", "Read display image format", kRead, 0},
    {kReadDisplaySignalMode, "RDDSM", "Read display signal mode", kRead, 0},
    {kReadDisplaySelfDiagnostic, "RDDSDR", "Read display self-diagnostic result", kRead, 0},
    {kSleepIn, "SPLIN", "Enter sleep mode", kWrite, 0},  // the data sheet's own spelling
    {kSleepOut, "SLPOUT", "Sleep out", kWrite, 0},
    {kPartialModeOn, "PTLON", "Partial mode on", kWrite, 0},
    {kNormalDisplayModeOn, "NORON", "Normal display mode on", kWrite, 0},
    {kDisplayInversionOff, "DINVOFF", "Display inversion off", kWrite, 0},
    {kDisplayInversionOn, "DINVON", "Display inversion on", kWrite, 0},
    {kGammaSet, "GAMSET", "Gamma set", kWrite, 1},
    {kDisplayOff, "DISPOFF", "Display off", kWrite, 0},
    {kDisplayOn, "DISPON", "Display on", kWrite, 0},
    {kColumnAddressSet, "CASET", "Column address set", kWrite, 4},  // start high, start low, end high, end low
    {kPageAddressSet, "PASET", "Page address set", kWrite, 4},
    {kMemoryWrite, "RAMWR", "Memory write", kPixels, 0},
    {kColorSet, "RGBSET", "Color set", kWrite, 128},
    {kMemoryRead, "RAMRD", "Memory read", kRead, 0},
    {kPartialArea, "PLTAR", "Partial area", kWrite, 4},
    {kVerticalScrollingDefinition, "VSCRDEF", "Vertical scrolling definition", kWrite, 6},
    {kTearingEffectLineOff, "TEOFF", "Tearing effect line off", kWrite, 0},
    {kTearingEffectLineOn, "TEON", "Tearing effect line on", kWrite, 1},
    {kMemoryAccessControl, "MADCTL", "Memory access control", kWrite, 1},
    {kVerticalScrollingStartAddress, "VSCRSADD", "Vertical scrolling start address", kWrite, 2},
    {kIdleModeOff, "IDMOFF", "Idle mode off", kWrite, 0},
    {kIdleModeOn, "IDMON", "Idle mode on", kWrite, 0},
    {kPixelFormatSet, "PIXSET", "Pixel format set", kWrite, 1},
    {kMemoryWriteContinue, "RAMWRC", "Write memory continue", kPixels, 0},
    {kMemoryReadContinue, "RAMRDC", "Read memory continue", kRead, 0},
    {kSetTearScanline, "STE", "Set tear scanline", kWrite, 2},
    {kGetScanline, "GSCAN", "Get scanline", kRead, 0},
    {kWriteDisplayBrightness, "WRDISBV", "Write display brightness", kWrite, 1},
    {kReadDisplayBrightness, "RDDISBV", "Read display brightness", kRead, 0},
    {kWriteCtrlDisplay, "WRCTRLD", "Write CTRL display", kWrite, 1},
    {kReadCtrlDisplay, "RDCTRLD", "Read CTRL display", kRead, 0},
    {kWriteContentAdaptiveBrightness, "WRCABC", "Write content adaptive brightness control", kWrite, 1},
    {kReadContentAdaptiveBrightness, "RDCABC", "Read content adaptive brightness control", kRead, 0},
    {kWriteCabcMinimumBrightness, "WRCABCMB", "Write CABC minimum brightness", kWrite, 1},
    {kReadCabcMinimumBrightness, "RDCABCMB", "Read CABC minimum brightness", kRead, 0},
    {kRgbInterfaceSignalControl, "IFMODE", "RGB interface signal control", kWrite, 1},
    {kFrameRateControl, "FRMCTR1", "Frame rate control (normal mode, full colours)", kWrite, 2},
    {kFrameRateControlIdle, "FRMCTR2", "Frame rate control (idle mode, 8 colours)", kWrite, 2},
    {kFrameRateControlPartial, "FRMCTR3", "Frame rate control (partial mode, full colours)", kWrite, 2},
    {kDisplayInversionControl, "INVTR", "Display inversion control", kWrite, 1},
    {kBlankingPorchControl, "PRCTR", "Blanking porch control", kWrite, 4},
    {kDisplayFunctionControl, "DISCTRL", "Display function control", kWrite, 4},
    {kEntryModeSet, "ETMOD", "Entry mode set", kWrite, 1},
    // Backlight control (no BDh in the data sheet; mnemonics ours).
    {kBacklightControl1, "BLCTRL1", "Backlight control 1", kWrite, 1},
    {kBacklightControl2, "BLCTRL2", "Backlight control 2", kWrite, 1},
    {kBacklightControl3, "BLCTRL3", "Backlight control 3", kWrite, 1},
    {kBacklightControl4, "BLCTRL4", "Backlight control 4", kWrite, 1},
    {kBacklightControl5, "BLCTRL5", "Backlight control 5", kWrite, 1},
    {kBacklightControl7, "BLCTRL7", "Backlight control 7", kWrite, 1},
    {kBacklightControl8, "BLCTRL8", "Backlight control 8", kWrite, 1},
    {kPowerControl1, "PWCTRL 1", "Power control 1", kWrite, 1},
    {kPowerControl2, "PWCTRL 2", "Power control 2", kWrite, 1},
    {kVcomControl1, "VMCTRL1", "VCOM control 1", kWrite, 2},
    {kVcomControl2, "VMCTRL2", "VCOM control 2", kWrite, 1},
    {kPowerControlA, "PWCTRA", "Power control A", kWrite, 5},
    {kPowerControlB, "PWCTRB", "Power control B", kWrite, 3},
    {kNvMemoryWrite, "NVMWR", "NV memory write", kWrite, 2},
    {kNvMemoryProtectionKey, "NVMPKEY", "NV memory protection key", kWrite, 3},
    {kNvMemoryStatusRead, "RDNVM", "NV memory status read", kRead, 0},
    {kReadId4, "RDID4", "Read ID4", kRead, 0},
    {kReadId1, "RDID1", "Read ID1", kRead, 0},
    {kReadId2, "RDID2", "Read ID2", kRead, 0},
    {kReadId3, "RDID3", "Read ID3", kRead, 0},
    {kPositiveGamma, "PGAMCTRL", "Positive gamma correction", kWrite, 15},
    {kNegativeGamma, "NGAMCTRL", "Negative gamma correction", kWrite, 15},
    {kDigitalGamma1, "DGAMCTRL1", "Digital gamma control 1", kWrite, 16},
    {kDigitalGamma2, "DGAMCTRL2", "Digital gamma control 2", kWrite, 64},
    {kDriverTimingA, "DTCTRLA", "Driver timing control A", kWrite, 3},
    // A second driver timing command beside E8h, 3 parameters (its name and
    // mnemonic here are ours: unverified).
    {kDriverTimingA2, "DTCTRLA2", "Driver timing control A (E9h)", kWrite, 3},
    {kDriverTimingB, "DTCTRLB", "Driver timing control B", kWrite, 2},
    {kPowerOnSequence, "PWRSEQ", "Power on sequence control", kWrite, 4},
    {kEnable3Gamma, "EN3G", "Enable 3-gamma function", kWrite, 1},
    {kInterfaceControl, "IFCTL", "Interface control", kWrite, 3},
    {kPumpRatio, "PRCTRL", "Pump ratio control", kWrite, 1},
};

inline constexpr unsigned kCommandCount = sizeof kCommands / sizeof kCommands[0];

// The position of a command in the table, or -1 for a code the controller
// does not know. (An index rather than a pointer: a null-pointer test is not a
// constant expression under the sanitizers' instrumentation.)
constexpr int commandIndex(uint8_t code) {
  for (unsigned i = 0; i < kCommandCount; ++i)
    if (kCommands[i].code == code) return static_cast<int>(i);
  return -1;
}

// The table entry of a command, or nullptr for a code the controller does not know.
constexpr const Command* findCommand(uint8_t code) {
  const int i = commandIndex(code);
  return i < 0 ? nullptr : &kCommands[i];
}

// The parameter count of a write command, or -1 when it has none fixed: the
// memory writes take pixel data instead, a read command's answer comes back on
// the read line, and the controller ignores a code it does not know.
constexpr int parameterCount(uint8_t command) {
  const int i = commandIndex(command);
  return i >= 0 && kCommands[i].use == DataUse::Parameters ? kCommands[i].parameters : -1;
}

constexpr bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Each code and each mnemonic appears once, in ascending code order; every
// entry is named; only write commands carry parameters.
constexpr bool commandTableSound() {
  for (unsigned i = 0; i < kCommandCount; ++i) {
    const Command& c = kCommands[i];
    if (!*c.mnemonic || !*c.name) return false;  // a null name fails to compile here
    if (c.use != DataUse::Parameters && c.parameters != 0) return false;
    if (i + 1 < kCommandCount && kCommands[i + 1].code <= c.code) return false;
    for (unsigned j = i + 1; j < kCommandCount; ++j)
      if (sameText(c.mnemonic, kCommands[j].mnemonic)) return false;
  }
  return true;
}
static_assert(commandTableSound(), "the command table repeats a code or a mnemonic, is out of order or unnamed");
static_assert(parameterCount(kPositiveGamma) == 15 && parameterCount(kNegativeGamma) == 15,
              "gamma curves have 15 points");
static_assert(parameterCount(kColumnAddressSet) == 4 && parameterCount(kPageAddressSet) == 4,
              "an address range is two 16-bit values");
static_assert(parameterCount(kMemoryWrite) < 0 && parameterCount(kMemoryWriteContinue) < 0,
              "memory writes take pixel data, not parameters");
static_assert(kCommands[commandIndex(kMemoryRead)].use == DataUse::Read && parameterCount(kMemoryRead) < 0,
              "a read command takes no parameters on the write line");
static_assert(commandIndex(0xFF) < 0, "0xFF is not a command");
static_assert(parameterCount(kBacklightControl1) == 1 && parameterCount(kBacklightControl8) == 1 &&
                  commandIndex(0xBD) < 0 && parameterCount(kDriverTimingA2) == 3,
              "backlight control takes one parameter each, E9h three");

}  // namespace ili9341

#endif  // HW_ILI9341_COMMANDS_H
