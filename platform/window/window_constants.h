// Numbers of the window system: messages, styles, commands and flags.
//
// The numbers are the conventional ones, because they travel as data: modules
// receive these messages in their window procedures, styles are stored in
// application data and passed between modules, and key codes are recorded in
// files. Keep every value as it is.
#pragma once

#include <cstdint>

namespace plat {

namespace msg {
constexpr uint32_t Null = 0x0000;
constexpr uint32_t Create = 0x0001;           // lParam: CreateInfo*; answer -1 refuses
constexpr uint32_t Destroy = 0x0002;
constexpr uint32_t Move = 0x0003;             // lParam: client origin x | y << 16
constexpr uint32_t Size = 0x0005;             // wParam: sizekind; lParam: client width | height << 16
constexpr uint32_t Activate = 0x0006;         // wParam low word: activation state
constexpr uint32_t SetFocus = 0x0007;         // wParam: window losing the focus
constexpr uint32_t KillFocus = 0x0008;        // wParam: window getting the focus
constexpr uint32_t Enable = 0x000A;
constexpr uint32_t SetText = 0x000C;          // lParam: const char16_t*
constexpr uint32_t GetText = 0x000D;          // wParam: buffer size; lParam: char16_t*
constexpr uint32_t GetTextLength = 0x000E;
constexpr uint32_t Paint = 0x000F;
constexpr uint32_t Close = 0x0010;
constexpr uint32_t Quit = 0x0012;
constexpr uint32_t EraseBackground = 0x0014;  // wParam: device context (0 without a drawing layer)
constexpr uint32_t ShowWindow = 0x0018;       // wParam: shown
constexpr uint32_t ActivateApp = 0x001C;      // wParam: activated
constexpr uint32_t SetCursor = 0x0020;        // wParam: window; lParam: hit test | message << 16
constexpr uint32_t GetMinMaxInfo = 0x0024;    // lParam: MinMaxInfo*
constexpr uint32_t DrawItem = 0x002B;
constexpr uint32_t MeasureItem = 0x002C;
constexpr uint32_t SetFont = 0x0030;           // wParam: FontHandle; lParam: redraw
constexpr uint32_t GetFont = 0x0031;
constexpr uint32_t WindowPosChanging = 0x0046; // lParam: WindowPos* (may be changed)
constexpr uint32_t WindowPosChanged = 0x0047;  // lParam: const WindowPos*
constexpr uint32_t DisplayChange = 0x007E;
constexpr uint32_t GetIcon = 0x007F;           // wParam: icon kind; answers the window's Icon* of that kind
constexpr uint32_t SetIcon = 0x0080;           // wParam: icon kind; lParam: Icon*; answers the previous one
constexpr uint32_t NcCreate = 0x0081;         // lParam: CreateInfo*; answer 0 refuses
constexpr uint32_t NcDestroy = 0x0082;
constexpr uint32_t NcActivate = 0x0086;
constexpr uint32_t NcMouseMove = 0x00A0;      // wParam: hit test; lParam: screen x | y << 16
constexpr uint32_t NcLButtonDown = 0x00A1;    // the same
constexpr uint32_t NcLButtonUp = 0x00A2;      // the same
constexpr uint32_t KeyDown = 0x0100;
constexpr uint32_t KeyUp = 0x0101;
constexpr uint32_t Char = 0x0102;
constexpr uint32_t SysKeyDown = 0x0104;
constexpr uint32_t SysKeyUp = 0x0105;
constexpr uint32_t SysChar = 0x0106;
// Entry fields (positions are UTF-16 units of the text).
constexpr uint32_t EditGetSel = 0x00B0;        // wParam, lParam: uint32_t* or 0 for the start and end; answers start | end << 16 (-1 past 16 bits)
constexpr uint32_t EditSetSel = 0x00B1;        // wParam: start (-1: no selection); lParam: end (-1: the text's end), where the caret goes
constexpr uint32_t EditReplaceSel = 0x00C2;    // lParam: const char16_t*, put in place of the selection
constexpr uint32_t EditLimitText = 0x00C5;     // wParam: most units (0: the largest)
constexpr uint32_t EditPosFromChar = 0x00D6;   // wParam: a position; answers its client x | y << 16, -1 past the end
constexpr uint32_t ButtonGetCheck = 0x00F0;    // answers the check state of a radio button or check box
constexpr uint32_t ButtonSetCheck = 0x00F1;    // wParam: the check state (buttoncheck)
constexpr uint32_t ButtonClick = 0x00F5;       // the button is clicked
constexpr uint32_t InitDialog = 0x0110;        // wParam: the control to focus; lParam: the box's parameter
constexpr uint32_t Command = 0x0111;          // wParam: id | source << 16 (1 accelerator); lParam: control
constexpr uint32_t SysCommand = 0x0112;       // wParam: syscmd value
constexpr uint32_t Timer = 0x0113;            // wParam: timer id; lParam: TimerProc or 0
constexpr uint32_t HScroll = 0x0114;
constexpr uint32_t VScroll = 0x0115;
constexpr uint32_t InitMenu = 0x0116;
constexpr uint32_t InitMenuPopup = 0x0117;
constexpr uint32_t MenuSelect = 0x011F;
constexpr uint32_t StaticSetIcon = 0x0170;     // wParam: Icon*; answers the previous one
constexpr uint32_t MouseMove = 0x0200;        // wParam: mk flags; lParam: client x | y << 16 (signed 16-bit)
constexpr uint32_t LButtonDown = 0x0201;
constexpr uint32_t LButtonUp = 0x0202;
constexpr uint32_t LButtonDoubleClick = 0x0203;
constexpr uint32_t RButtonDown = 0x0204;
constexpr uint32_t RButtonUp = 0x0205;
constexpr uint32_t RButtonDoubleClick = 0x0206;
constexpr uint32_t MButtonDown = 0x0207;
constexpr uint32_t MButtonUp = 0x0208;
constexpr uint32_t MButtonDoubleClick = 0x0209;
constexpr uint32_t MouseWheel = 0x020A;       // wParam: mk flags | delta << 16; lParam: screen x | y << 16
constexpr uint32_t ParentNotify = 0x0210;      // wParam: the child's button message; lParam: x | y << 16 in the parent
constexpr uint32_t EnterMenuLoop = 0x0211;
constexpr uint32_t ExitMenuLoop = 0x0212;
constexpr uint32_t CaptureChanged = 0x0215;
constexpr uint32_t MdiCreate = 0x0220;        // lParam: MdiCreateInfo*; answer the child
constexpr uint32_t MdiDestroy = 0x0221;       // wParam: child
constexpr uint32_t MdiActivate = 0x0222;      // to the client: wParam child; to a child: wParam losing, lParam gaining
constexpr uint32_t MdiRestore = 0x0223;
constexpr uint32_t MdiNext = 0x0224;          // wParam: child or 0; lParam: non-zero = previous
constexpr uint32_t MdiMaximize = 0x0225;
constexpr uint32_t MdiTile = 0x0226;          // wParam: 0 vertical, 1 horizontal
constexpr uint32_t MdiCascade = 0x0227;
constexpr uint32_t MdiIconArrange = 0x0228;
constexpr uint32_t MdiGetActive = 0x0229;     // lParam: int32_t* set to the maximised state, or 0
constexpr uint32_t MdiSetMenu = 0x0230;       // wParam: frame menu; answer the previous one
constexpr uint32_t EnterSizeMove = 0x0231;
constexpr uint32_t ExitSizeMove = 0x0232;
constexpr uint32_t DropFiles = 0x0233;        // wParam: DropHandle
constexpr uint32_t Cut = 0x0300;              // an entry field: the selection to the clipboard, then removed
constexpr uint32_t Copy = 0x0301;             // the selection to the clipboard
constexpr uint32_t Paste = 0x0302;            // the clipboard's text (to its first line break) in place of the selection
constexpr uint32_t Clear = 0x0303;            // the selection removed
constexpr uint32_t QueryNewPalette = 0x030F;
constexpr uint32_t PaletteChanged = 0x0311;
constexpr uint32_t MciNotify = 0x03B9;
constexpr uint32_t User = 0x0400;             // first number free for a window class
// Trackbars (positions are signed 32-bit; a range packs min | max << 16).
constexpr uint32_t TrackbarGetPos = 0x0400;
constexpr uint32_t TrackbarGetRangeMin = 0x0401;
constexpr uint32_t TrackbarGetRangeMax = 0x0402;
constexpr uint32_t TrackbarSetPos = 0x0405;      // wParam: redraw; lParam: the position (kept in the range)
constexpr uint32_t TrackbarSetRange = 0x0406;    // wParam: redraw; lParam: min | max << 16
constexpr uint32_t TrackbarSetRangeMin = 0x0407; // wParam: redraw; lParam: min
constexpr uint32_t TrackbarSetRangeMax = 0x0408; // wParam: redraw; lParam: max
constexpr uint32_t TrackbarSetPageSize = 0x0415; // lParam: the step of a page; answers the previous one
constexpr uint32_t TrackbarGetPageSize = 0x0416;
constexpr uint32_t TrackbarSetLineSize = 0x0417; // lParam: the step of an arrow key; answers the previous one
constexpr uint32_t TrackbarGetLineSize = 0x0418;
// Up-down controls (the range packs max | min << 16, 16-bit signed each).
constexpr uint32_t UpDownSetRange = 0x0465;      // lParam: max | min << 16
constexpr uint32_t UpDownGetRange = 0x0466;      // answers max | min << 16
constexpr uint32_t UpDownSetPos = 0x0467;        // lParam: the position (kept in the range); answers the old one
constexpr uint32_t UpDownGetPos = 0x0468;        // the buddy's number when it is one (high word 1 when not)
constexpr uint32_t UpDownSetBuddy = 0x0469;      // wParam: the edit whose number it steps; answers the old one
constexpr uint32_t UpDownGetBuddy = 0x046A;
constexpr uint32_t App = 0x8000;              // first number free for a program
} // namespace msg

// Icon kinds of msg::SetIcon and msg::GetIcon.
namespace iconkind {
constexpr uintptr_t Small = 0;
constexpr uintptr_t Big = 1;
} // namespace iconkind

// Window styles.
namespace style {
constexpr uint32_t Overlapped = 0x00000000;
constexpr uint32_t Popup = 0x80000000;
constexpr uint32_t Child = 0x40000000;
constexpr uint32_t Minimize = 0x20000000;
constexpr uint32_t Visible = 0x10000000;
constexpr uint32_t Disabled = 0x08000000;
constexpr uint32_t ClipSiblings = 0x04000000;
constexpr uint32_t ClipChildren = 0x02000000;
constexpr uint32_t Maximize = 0x01000000;
constexpr uint32_t Caption = 0x00C00000; // Border | DialogFrame
constexpr uint32_t Border = 0x00800000;
constexpr uint32_t DialogFrame = 0x00400000;
constexpr uint32_t VScroll = 0x00200000;
constexpr uint32_t HScroll = 0x00100000;
constexpr uint32_t SysMenu = 0x00080000;
constexpr uint32_t ThickFrame = 0x00040000;
constexpr uint32_t MinimizeBox = 0x00020000;
constexpr uint32_t MaximizeBox = 0x00010000;
constexpr uint32_t OverlappedWindow = 0x00CF0000;
constexpr uint32_t TabStop = 0x00010000;       // of a child: Tab stops at it (dialog boxes)
constexpr uint32_t Group = 0x00020000;         // of a child: the first control of a group (dialog boxes)
} // namespace style

// Extended window styles.
namespace exstyle {
constexpr uint32_t DialogModalFrame = 0x00000001;
constexpr uint32_t NoParentNotify = 0x00000004; // a child that sends its parent no ParentNotify
constexpr uint32_t TopMost = 0x00000008;
constexpr uint32_t AcceptFiles = 0x00000010;
constexpr uint32_t Transparent = 0x00000020;   // a child that lets the mouse through to what lies below
constexpr uint32_t MdiChild = 0x00000040;
constexpr uint32_t ToolWindow = 0x00000080;
constexpr uint32_t WindowEdge = 0x00000100;
constexpr uint32_t ClientEdge = 0x00000200;
constexpr uint32_t RtlReading = 0x00002000;
constexpr uint32_t AppWindow = 0x00040000;
constexpr uint32_t NoInheritLayout = 0x00100000;
constexpr uint32_t LayoutRtl = 0x00400000;
// A top-level window that never takes the activation (a menu's drop-down):
// the display shows it over the others without giving it the keyboard.
constexpr uint32_t NoActivate = 0x08000000;
} // namespace exstyle

// Styles of dialog controls (the low word of a control's style).
namespace itemstyle {
constexpr uint32_t StaticCentre = 0x0001;
constexpr uint32_t StaticRight = 0x0002;
constexpr uint32_t StaticNoWrap = 0x000C;
constexpr uint32_t StaticNoPrefix = 0x0080;    // '&' is shown as it is, not as an underline
constexpr uint32_t StaticNotify = 0x0100;      // the static takes mouse clicks
constexpr uint32_t EditPassword = 0x0020;      // shows '*' for each character
} // namespace itemstyle

// Ids of the buttons that end a dialog box, and a button's notification.
namespace dialogid {
constexpr int Ok = 1;
constexpr int Cancel = 2;
} // namespace dialogid
namespace notify {
constexpr uint32_t ButtonClicked = 0;          // msg::Command high word from a button
} // namespace notify
// Check states of radio buttons and check boxes (msg::ButtonGetCheck, msg::ButtonSetCheck).
namespace buttoncheck {
constexpr uint32_t Unchecked = 0;
constexpr uint32_t Checked = 1;
constexpr uint32_t Indeterminate = 2; // three-state check boxes
} // namespace buttoncheck
// The low word of msg::HScroll and msg::VScroll (the high word: the position
// for ThumbPosition and ThumbTrack; lParam: the control).
namespace scrollcode {
constexpr uint32_t LineUp = 0;
constexpr uint32_t LineDown = 1;
constexpr uint32_t PageUp = 2;
constexpr uint32_t PageDown = 3;
constexpr uint32_t ThumbPosition = 4;
constexpr uint32_t ThumbTrack = 5;
constexpr uint32_t Top = 6;
constexpr uint32_t Bottom = 7;
constexpr uint32_t EndScroll = 8;
} // namespace scrollcode

// Window class styles.
namespace classstyle {
constexpr uint32_t VRedraw = 0x0001;
constexpr uint32_t HRedraw = 0x0002;
constexpr uint32_t DoubleClicks = 0x0008;
constexpr uint32_t OwnDC = 0x0020;
constexpr uint32_t ClassDC = 0x0040;
constexpr uint32_t ParentDC = 0x0080;
constexpr uint32_t NoClose = 0x0200;
} // namespace classstyle

// System commands (msg::SysCommand wParam; the low four bits are free).
namespace syscmd {
constexpr uint32_t Size = 0xF000;
constexpr uint32_t Move = 0xF010;
constexpr uint32_t Minimize = 0xF020;
constexpr uint32_t Maximize = 0xF030;
constexpr uint32_t NextWindow = 0xF040;
constexpr uint32_t PrevWindow = 0xF050;
constexpr uint32_t Close = 0xF060;
constexpr uint32_t KeyMenu = 0xF100;
constexpr uint32_t Restore = 0xF120;
} // namespace syscmd

// msg::Size wParam.
namespace sizekind {
constexpr uint32_t Restored = 0;
constexpr uint32_t Minimized = 1;
constexpr uint32_t Maximized = 2;
} // namespace sizekind

// msg::Activate wParam low word.
namespace activation {
constexpr uint32_t Inactive = 0;
constexpr uint32_t Active = 1;
constexpr uint32_t ClickActive = 2;
} // namespace activation

// ShowWindow commands.
namespace show {
constexpr int Hide = 0;
constexpr int Normal = 1;
constexpr int Minimized = 2;
constexpr int Maximized = 3;
constexpr int NoActivate = 4;
constexpr int Show = 5;
constexpr int Minimize = 6;
constexpr int MinNoActive = 7;
constexpr int ShowNA = 8;
constexpr int Restore = 9;
} // namespace show

// SetWindowPos flags.
namespace swp {
constexpr uint32_t NoSize = 0x0001;
constexpr uint32_t NoMove = 0x0002;
constexpr uint32_t NoZOrder = 0x0004;
constexpr uint32_t NoRedraw = 0x0008;
constexpr uint32_t NoActivate = 0x0010;
constexpr uint32_t FrameChanged = 0x0020;
constexpr uint32_t ShowWindow = 0x0040;
constexpr uint32_t HideWindow = 0x0080;
} // namespace swp

// Mouse-message key flags.
namespace mk {
constexpr uint32_t LButton = 0x0001;
constexpr uint32_t RButton = 0x0002;
constexpr uint32_t Shift = 0x0004;
constexpr uint32_t Control = 0x0008;
constexpr uint32_t MButton = 0x0010;
} // namespace mk

// Hit-test codes (low word of msg::SetCursor lParam).
namespace hittest {
constexpr uint32_t Nowhere = 0;
constexpr uint32_t Client = 1;
constexpr uint32_t Caption = 2;
constexpr uint32_t Menu = 5;
} // namespace hittest

// Peek options.
namespace peek {
constexpr uint32_t NoRemove = 0x0000;
constexpr uint32_t Remove = 0x0001;
} // namespace peek

// Bits of a key message's lParam.
namespace keyflag {
constexpr uint32_t WasDown = 1u << 30; // the key was down before: a key-down with it is a held key's repeat
} // namespace keyflag

// Whether a key-down message repeats a held key (its key was down before).
constexpr bool IsKeyRepeat(intptr_t lParam) { return (static_cast<uint32_t>(lParam) & keyflag::WasDown) != 0; }

// Virtual-key codes (the ones with names; letters and digits are their
// upper-case ASCII codes).
namespace vk {
constexpr uint32_t LButton = 0x01;
constexpr uint32_t RButton = 0x02;
constexpr uint32_t Cancel = 0x03;
constexpr uint32_t MButton = 0x04;
constexpr uint32_t Back = 0x08;
constexpr uint32_t Tab = 0x09;
constexpr uint32_t Clear = 0x0C;
constexpr uint32_t Return = 0x0D;
constexpr uint32_t Shift = 0x10;
constexpr uint32_t Control = 0x11;
constexpr uint32_t Menu = 0x12; // Alt
constexpr uint32_t Pause = 0x13;
constexpr uint32_t Capital = 0x14;
constexpr uint32_t Escape = 0x1B;
constexpr uint32_t Space = 0x20;
constexpr uint32_t Prior = 0x21;
constexpr uint32_t Next = 0x22;
constexpr uint32_t End = 0x23;
constexpr uint32_t Home = 0x24;
constexpr uint32_t Left = 0x25;
constexpr uint32_t Up = 0x26;
constexpr uint32_t Right = 0x27;
constexpr uint32_t Down = 0x28;
constexpr uint32_t Select = 0x29;
constexpr uint32_t Execute = 0x2B;
constexpr uint32_t Snapshot = 0x2C;
constexpr uint32_t Insert = 0x2D;
constexpr uint32_t Delete = 0x2E;
constexpr uint32_t Help = 0x2F;
constexpr uint32_t LWin = 0x5B;
constexpr uint32_t RWin = 0x5C;
constexpr uint32_t Apps = 0x5D;
constexpr uint32_t Numpad0 = 0x60;
constexpr uint32_t Multiply = 0x6A;
constexpr uint32_t Add = 0x6B;
constexpr uint32_t Subtract = 0x6D;
constexpr uint32_t Decimal = 0x6E;
constexpr uint32_t Divide = 0x6F;
constexpr uint32_t F1 = 0x70;
constexpr uint32_t F24 = 0x87;
constexpr uint32_t NumLock = 0x90;
constexpr uint32_t Scroll = 0x91;
constexpr uint32_t LShift = 0xA0;
constexpr uint32_t RShift = 0xA1;
constexpr uint32_t LControl = 0xA2;
constexpr uint32_t RControl = 0xA3;
constexpr uint32_t LMenu = 0xA4;
constexpr uint32_t RMenu = 0xA5;
constexpr uint32_t Oem1 = 0xBA;     // ;:
constexpr uint32_t OemPlus = 0xBB;  // =+
constexpr uint32_t OemComma = 0xBC;
constexpr uint32_t OemMinus = 0xBD;
constexpr uint32_t OemPeriod = 0xBE;
constexpr uint32_t Oem2 = 0xBF;     // /?
constexpr uint32_t Oem3 = 0xC0;     // `~
constexpr uint32_t Oem4 = 0xDB;     // [{
constexpr uint32_t Oem5 = 0xDC;     // \|
constexpr uint32_t Oem6 = 0xDD;     // ]}
constexpr uint32_t Oem7 = 0xDE;     // '"
} // namespace vk

// Message-box flags and answers.
namespace mb {
constexpr uint32_t Ok = 0x00;
constexpr uint32_t OkCancel = 0x01;
constexpr uint32_t AbortRetryIgnore = 0x02;
constexpr uint32_t YesNoCancel = 0x03;
constexpr uint32_t YesNo = 0x04;
constexpr uint32_t RetryCancel = 0x05;
constexpr uint32_t CancelTryContinue = 0x06;
constexpr uint32_t ButtonsMask = 0x0F;
constexpr uint32_t IconError = 0x10;
constexpr uint32_t IconQuestion = 0x20;
constexpr uint32_t IconWarning = 0x30;
constexpr uint32_t IconInformation = 0x40;
constexpr uint32_t IconMask = 0xF0;
constexpr uint32_t DefaultButton2 = 0x100; // the second button is the default
constexpr uint32_t DefaultButton3 = 0x200; // the third
constexpr uint32_t DefaultButtonMask = 0xF00;
} // namespace mb
namespace answer {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
constexpr int Yes = 6;
constexpr int No = 7;
constexpr int TryAgain = 10;
constexpr int Continue = 11;
} // namespace answer

// System cursor numbers (LoadSystemCursor).
namespace cursorid {
constexpr uint32_t Arrow = 32512;
constexpr uint32_t IBeam = 32513;
constexpr uint32_t Wait = 32514;
constexpr uint32_t Cross = 32515;
constexpr uint32_t SizeNWSE = 32642;
constexpr uint32_t SizeNESW = 32643;
constexpr uint32_t SizeWE = 32644;
constexpr uint32_t SizeNS = 32645;
constexpr uint32_t SizeAll = 32646;
constexpr uint32_t No = 32648;
constexpr uint32_t Hand = 32649;
constexpr uint32_t AppStarting = 32650;
} // namespace cursorid

// Menu item flags.
namespace mf {
constexpr uint32_t String = 0x0000;
constexpr uint32_t ByCommand = 0x0000;
constexpr uint32_t Enabled = 0x0000;
constexpr uint32_t Unchecked = 0x0000;
constexpr uint32_t Grayed = 0x0001;
constexpr uint32_t Disabled = 0x0002;
constexpr uint32_t Checked = 0x0008;
constexpr uint32_t Popup = 0x0010;
constexpr uint32_t MenuBarBreak = 0x0020;
constexpr uint32_t MenuBreak = 0x0040;
constexpr uint32_t OwnerDraw = 0x0100;
constexpr uint32_t ByPosition = 0x0400;
constexpr uint32_t Separator = 0x0800;
constexpr uint32_t RightJustify = 0x4000;
} // namespace mf

} // namespace plat
