#pragma once
// The layout of the stored settings trees, shared by every owner of a node: the roots, the names
// of the nodes below them, the keys of the application options and the signature that marks a
// setup file as ours. Section names in the registry and in setup files are node paths built from
// these names ("Application\System 00\Channel 03"), so changing one breaks every stored setup.
#include <string>

namespace zt::layout {

// Roots.
inline constexpr char kRootApplication[] = "Application"; // last configuration and setup files (".ini")
inline constexpr char kRootAutoSave[] = "AutoSave";       // auto-save settings files (".asf")

// Nodes and keys below "Application".
inline constexpr char kNodeCommon[] = "Common";
inline constexpr char kKeySystemCount[] = "SystemCount"; // a short, directly in section "Application"
inline constexpr char kNodeSystemFormat[] = "System %02d";
inline constexpr char kNodeCard[] = "Card";
inline constexpr char kNodeTriggerFormat[] = "Trigger%d";
inline constexpr char kNodeChannelFormat[] = "Channel %02d";
inline constexpr char kNodeAvgParam[] = "AvgParam";
inline constexpr char kNodeDisplayFormat[] = "Display %02d";
inline constexpr char kNodeTraceFormat[] = "Trace %02d";
inline constexpr char kNodeFftViewFormat[] = "FFT View %02d";
inline constexpr char kNodeFftTraceFormat[] = "FFT Trace %02d"; // below "FFT View %02d", by list position

// The node names above with their index filled in.
std::string SystemNodeName(int index);
std::string TriggerNodeName(int index);
std::string ChannelNodeName(int index);
std::string DisplayNodeName(int index);
std::string TraceNodeName(int index);
std::string FftViewNodeName(int index);
std::string FftTraceNodeName(int index);

// Keys of "Common", the application options (kind in the comment).
namespace common {
inline constexpr char kUserConfigPath[] = "UserConfigPath";       // string
inline constexpr char kDefaultLoadPath[] = "DefaultLoadPath";     // string
inline constexpr char kDefaultSavePath[] = "DefaultSavePath";     // string
inline constexpr char kAutoSavePath[] = "AutoSavePath";           // string
inline constexpr char kSmartTab[] = "SmartTab";                   // bool
inline constexpr char kRestoreFromDeep[] = "RestoreFromDeep";     // bool
inline constexpr char kShowToolTip[] = "ShowToolTip";             // bool
inline constexpr char kPlayBackDelay[] = "PlayBackDelay";         // unsigned 32-bit
inline constexpr char kDefaultTraceAlignment[] = "DefaultTraceAlignment"; // signed 16-bit
inline constexpr char kDefaultDecimMethod[] = "DefaultDecimMethod";       // signed 16-bit
inline constexpr char kBufferSize[] = "BufferSize";               // signed 64-bit
inline constexpr char kNoDialog[] = "NoDialog";                   // bool
inline constexpr char kAlwaysAbort[] = "AlwaysAbort";             // bool
inline constexpr char kFullScreen[] = "FullScreen";               // bool
inline constexpr char kInfoView[] = "InfoView";                   // bool
inline constexpr char kSystemsCtrl[] = "SystemsCtrl";             // bool
inline constexpr char kDisplaysCtrl[] = "DisplaysCtrl";           // bool
inline constexpr char kChannelsCtrl[] = "ChannelsCtrl";           // bool
inline constexpr char kToolbar[] = "Toolbar";                     // bool
inline constexpr char kCursorHPrecision[] = "CursorHPrecision";   // signed 32-bit
inline constexpr char kCursorVPrecision[] = "CursorVPrecision";   // signed 32-bit
inline constexpr char kFftHPrecision[] = "FftHPrecision";         // signed 32-bit
inline constexpr char kFftVPrecision[] = "FftVPrecision";         // signed 32-bit
inline constexpr char kParameterPrecision[] = "ParameterPrecision"; // signed 32-bit
} // namespace common

// The signature entry written last into every setup and auto-save settings file. A loader accepts
// a file only when the entry reads exactly kSignatureValue.
inline constexpr char kSignatureSection[] = "Halvorn, LLC";
inline constexpr char kSignatureKey[] = "Signature";
inline constexpr char kSignatureValue[] = "Zentrav";

// Where the registry keeps the last configuration, below the application's key.
inline constexpr char kLastConfigurationKey[] = "Last configuration";

// The auto-save settings file used when the user names none; a bare name, so it lives in the
// user's configuration folder.
inline constexpr char kAutoSaveDefaultFile[] = "ZentravAS.asf";

} // namespace zt::layout
