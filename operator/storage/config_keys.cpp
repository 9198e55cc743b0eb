/*
 * Ties the text keys of the configuration to the memory that holds their values. A table row gives
 * a key, its value type, the place of the value, a default written as text and, for a choice, the
 * names to choose from. The places are members of process-wide settings objects or byte ranges in
 * process-wide record templates, which are created on first use and stay at one address. Seven of
 * the nine tables also get a lookup index, built once from the table. Because rows hold addresses,
 * a settings object may change its contents but never its place, and reset_key_settings works
 * within that rule.
 */
#include "operator/storage/config_keys.h"

#include "operator/storage/key_settings_reset.h"

namespace tavix::storage {
namespace {

using RT = ResourceType;

// Describes `size` bytes that start `offset` bytes into a record template, for a row whose value
// lives in a record and not in a settings struct. The caller must keep offset + size within the
// record. For example, field(a, 8, 40) covers bytes 8 to 47 of the axis template, and the row at
// offset 48 starts right behind it.
RecordField field(std::byte* record, std::uint32_t offset, std::uint32_t size) {
  return RecordField{record, offset, size};
}

// The end mark that closes each table: an entry with nothing filled in. It takes up an element of
// its own, so a table's size is its number of keys plus one, and it must stay the last row, with
// new keys added above it.
constexpr ResourceEntry kEnd{};

// The table function is a template argument, so each table gets its own instantiation and with it
// its own static index. An ordinary function taking the table as a parameter would have a single
// static, filled from whichever table came first and then returned for all the others.
template <ResourceTable (*table)()>
const ResourceIndex& index_of() {
  // Built on the first call only, from the table as it stands then. The table function finishes
  // before the index does, so at program exit the index is destroyed before the table it was built
  // from.
  static const ResourceIndex index(table());
  return index;
}

}  // namespace

// The one instance of the main settings. A static inside a function is created at the first call,
// so code that runs during program start can use it whatever the order in which source files are
// initialised. The language makes that creation safe between threads, but not later reads and
// writes of the members; those need their own ordering. The other accessors below follow the same
// pattern.
MainSettings& main_settings() {
  static MainSettings s;
  return s;
}
FrameoutSettings& frameout_settings() {
  static FrameoutSettings s;
  return s;
}
TimecoderSettings& timecoder_settings() {
  static TimecoderSettings s;
  return s;
}
MiscSettings& misc_settings() {
  static MiscSettings s;
  return s;
}
CgObjectsSettings& cg_objects_settings() {
  static CgObjectsSettings s;
  return s;
}
DrawRigSettings& draw_rig_settings() {
  static DrawRigSettings s;
  return s;
}
// The axis keys write into this block of raw bytes, addressed by offset, and not into named
// members. It starts as all zeros, which is not the same as the default texts in axis_resources:
// those are only text until something applies them. The array has the alignment of a single byte,
// so its address alone does not promise that a float or int pointer into it is aligned.
std::array<std::byte, kAxisRecordSize>& axis_template() {
  static std::array<std::byte, kAxisRecordSize> r{};
  return r;
}
// The same kind of zeroed byte block for the internal camera keys. Its layout is its own: an
// offset from the axis or external camera table means a different field here.
std::array<std::byte, kCamaxRecordSize>& intcam_template() {
  static std::array<std::byte, kCamaxRecordSize> r{};
  return r;
}
std::array<std::byte, kCameraRecordSize>& extcam_template() {
  static std::array<std::byte, kCameraRecordSize> r{};
  return r;
}
// Puts all nine stores back to the state they have at first use. It assigns new contents into the
// existing objects and does not replace the objects, so the addresses held by the tables, and the
// indexes built from them, remain right. The default texts of the tables are not applied here; a
// caller that wants them must do so afterwards. A store added to this file needs its own line
// here, or values from an earlier load would survive the reset.
void reset_key_settings() {
  main_settings() = MainSettings{};
  frameout_settings() = FrameoutSettings{};
  timecoder_settings() = TimecoderSettings{};
  misc_settings() = MiscSettings{};
  cg_objects_settings() = CgObjectsSettings{};
  draw_rig_settings() = DrawRigSettings{};
  // Assigning empty braces sets each byte of the record to zero, including bytes that no key
  // covers.
  axis_template() = {};
  intcam_template() = {};
  extcam_template() = {};
}

// The keys of the main configuration, each bound directly to a member of MainSettings. The type
// tag has to agree with the member it points at. A setting that needs more than on and off is an
// Int with a list of names, such as Iconic with False, True and Default, while a plain switch is a
// Bool without a list. Switch defaults appear in capitals and in small letters, so whatever reads
// them has to take both.
ResourceTable main_resources() {
  // Taken before the table is set up, so the settings object exists before the table takes the
  // addresses of its members, and it outlives the table at program exit.
  MainSettings& s = main_settings();
  // Filled on the first call only; later calls return the same rows. A row stores where a value
  // lives and not the value itself, so settings changed later are seen through the table without
  // rebuilding it. The number after the default is the length of the list of names and is 0 where
  // there is none. It is kept by hand, so adding a name to a list means raising that number too.
  // The doubled backslashes in the paths stand for one each, and the folder defaults end in their
  // separator.
  static const auto table = std::to_array<ResourceEntry>({
      {"Hardware", RT::Int, &s.Hardware, "0", 5, {"None", "Transputers", "Buffer", "Zendrel", "Intime"}},
      {"Developer", RT::Bool, &s.Developer, "FALSE", 0, {}},
      {"MouseJog", RT::Bool, &s.MouseJog, "TRUE", 0, {}},
      {"KeyboardJog", RT::Bool, &s.KeyboardJog, "TRUE", 0, {}},
      {"TargetTracking", RT::Bool, &s.TargetTracking, "false", 0, {}},
      {"SoftAxes", RT::Int, &s.SoftAxes, "-1", 0, {}},
      {"LoadBoards", RT::Int, &s.LoadBoards, "0", 0, {}},
      {"LoadXBoards", RT::Int, &s.LoadXBoards, "0", 0, {}},
      {"ShownAxes", RT::Int, &s.ShownAxes, "8", 0, {}},
      {"ShownPos", RT::Int, &s.ShownPos, "22", 0, {}},
      {"Boards", RT::Int, &s.Boards, "2", 0, {}},
      {"VTRs", RT::Int, &s.VTRs, "0", 0, {}},
      {"ComputerFocus", RT::Bool, &s.ComputerFocus, "TRUE", 0, {}},
      {"Lenses", RT::Int, &s.Lenses, "20", 0, {}},
      {"TableFocus", RT::Bool, &s.TableFocus, "FALSE", 0, {}},
      {"Scaling", RT::Bool, &s.Scaling, "FALSE", 0, {}},
      {"CamExternal", RT::Bool, &s.CamExternal, "FALSE", 0, {}},
      {"CamInternal", RT::Bool, &s.CamInternal, "FALSE", 0, {}},
      {"CamHasCap", RT::Bool, &s.CamHasCap, "FALSE", 0, {}},
      {"CamHasTus", RT::Bool, &s.CamHasTus, "FALSE", 0, {}},
      {"CamHasRack", RT::Bool, &s.CamHasRack, "FALSE", 0, {}},
      {"TuAxNo", RT::Int, &s.TuAxNo, "-1", 0, {}},
      {"TuMajor", RT::Int, &s.TuMajor, "-1", 0, {}},
      {"TuMinor", RT::Int, &s.TuMinor, "-1", 0, {}},
      {"MimicBoard1", RT::Int, &s.MimicBoard1, "-1", 0, {}},
      {"MimicBoard2", RT::Int, &s.MimicBoard2, "-1", 0, {}},
      {"MimicBoard3", RT::Int, &s.MimicBoard3, "-1", 0, {}},
      {"MimicBoard4", RT::Int, &s.MimicBoard4, "-1", 0, {}},
      {"AuxMimicBoard1", RT::Int, &s.AuxMimicBoard1, "-1", 0, {}},
      {"AuxMimicBoard2", RT::Int, &s.AuxMimicBoard2, "-1", 0, {}},
      {"LastMainBoard", RT::Int, &s.LastMainBoard, "0", 0, {}},
      {"FDX", RT::Bool, &s.FDX, "FALSE", 0, {}},
      {"Acode", RT::String, &s.Acode, "btls\\axis.btl", 0, {}},
      {"Xcode", RT::String, &s.Xcode, "btls\\axis.btl", 0, {}},
      {"Acode1", RT::String, &s.Acode1, "", 0, {}},
      {"Acode2", RT::String, &s.Acode2, "", 0, {}},
      {"Acode3", RT::String, &s.Acode3, "", 0, {}},
      {"Acode4", RT::String, &s.Acode4, "", 0, {}},
      {"Acode5", RT::String, &s.Acode5, "", 0, {}},
      {"Acode6", RT::String, &s.Acode6, "", 0, {}},
      {"Acode7", RT::String, &s.Acode7, "", 0, {}},
      {"Acode8", RT::String, &s.Acode8, "", 0, {}},
      {"Acode9", RT::String, &s.Acode9, "", 0, {}},
      {"Xcode", RT::String, &s.Xcode, "btls\\axis.btl", 0, {}},
      {"Xcode1", RT::String, &s.Xcode1, "", 0, {}},
      {"Xcode2", RT::String, &s.Xcode2, "", 0, {}},
      {"Xcode3", RT::String, &s.Xcode3, "", 0, {}},
      {"Xcode4", RT::String, &s.Xcode4, "", 0, {}},
      {"Link", RT::String, &s.Link, "LPT1", 0, {}},
      {"Rcode", RT::String, &s.Rcode, "btls\\vorn.btl", 0, {}},
      {"Tcode", RT::String, &s.Tcode, "btls\\rtc.btl", 0, {}},
      {"Scode", RT::String, &s.Scode, "", 0, {}},
      {"LensDir", RT::String, &s.LensDir, "configs\\", 0, {}},
      {"LensStoreDir", RT::String, &s.LensStoreDir, "configs\\", 0, {}},
      {"JobsDir", RT::String, &s.JobsDir, "jobs\\", 0, {}},
      {"IconicDir", RT::String, &s.IconicDir, "iconjobs\\", 0, {}},
      {"MultiCamDir", RT::String, &s.MultiCamDir, "MultiCamJobs\\", 0, {}},
      {"ConfigDir", RT::String, &s.ConfigDir, "configs\\", 0, {}},
      {"TextDir", RT::String, &s.TextDir, "configs\\", 0, {}},
      {"DataDir", RT::String, &s.DataDir, "data\\", 0, {}},
      {"StopMotionProDir", RT::String, &s.StopMotionProDir, "C:\\Documents and Settings\\", 0, {}},
      {"KineModel", RT::String, &s.KineModel, "NONE", 0, {}},
      {"Debug", RT::Int, &s.Debug, "0", 0, {}},
      {"ScreenWidth", RT::Int, &s.ScreenWidth, "0", 0, {}},
      {"ScreenHeight", RT::Int, &s.ScreenHeight, "0", 0, {}},
      {"AutoStoreJob", RT::Bool, &s.AutoStoreJob, "TRUE", 0, {}},
      {"DisableWayp", RT::Bool, &s.DisableWayp, "TRUE", 0, {}},
      {"StopContinue", RT::Int, &s.StopContinue, "0", 0, {}},
      {"ModelBoards", RT::Int, &s.ModelBoards, "0", 0, {}},
      {"ModelBoard1", RT::Int, &s.ModelBoard1, "-1", 0, {}},
      {"ModelBoard2", RT::Int, &s.ModelBoard2, "-1", 0, {}},
      {"ModelBoard3", RT::Int, &s.ModelBoard3, "-1", 0, {}},
      {"FrameOut", RT::Int, &s.FrameOut, "0", 4, {"Off", "Horita", "Vyq", "DX2200"}},
      {"TCReader", RT::Int, &s.TCReader, "0", 3, {"Off", "Horita", "Vyq"}},
      {"SpaceMouse", RT::Int, &s.SpaceMouse, "0", 5, {" Off ", "On", "Inverted", "On Gentle", "Inverted Gentle"}},
      {"DataOutput", RT::Int, &s.DataOutput, "0", 12, {"Off", "50Hz XYZ", "Synch XYZ", "50Hz Axis", "Synch Axis", "Ascii", "Kesp", "Motion Builder", "Tracker Data", "Encoder Data", "Axes Plus", "Free D"}},
      {"DataInput", RT::Int, &s.DataInput, "0", 12, {"Off", "XYZ", "Kesp", "Image Tracker", "Axis Data", "Encoder Data", "Axis Follower", "Tracab Data", "Tango", "Polhemus", "BlackTrax", "OptiTrack"}},
      {"HotBoot", RT::Bool, &s.HotBoot, "FALSE", 0, {}},
      {"RootCode", RT::String, &s.RootCode, ".\\root.exe", 0, {}},
      {"Reset", RT::String, &s.Reset, ".\\btls\\keldrun.rta", 0, {}},
      {"PPI_Timeout", RT::Int, &s.PPI_Timeout, "3", 0, {}},
      {"Precal_Timeout", RT::Int, &s.Precal_Timeout, "10", 0, {}},
      {"ToolTips", RT::Int, &s.ToolTips, "1", 0, {}},
      {"TavixColour", RT::Bool, &s.TavixColour, "FALSE", 0, {}},
      {"TavixMenus", RT::Bool, &s.TavixMenus, "FALSE", 0, {}},
      {"MeasureType", RT::Int, &s.MeasureType, "1", 5, {"Metres", "Centimetres", "Feet", "Inches", "FeetNInches"}},
      {"FramesPerFoot", RT::Float, &s.FramesPerFoot, "16", 0, {}},
      {"DefaultFps", RT::Float, &s.DefaultFps, "24.0", 0, {}},
      {"DefaultFrameInc", RT::Int, &s.DefaultFrameInc, "100", 0, {}},
      {"LimitStop", RT::Bool, &s.LimitStop, "TRUE", 0, {}},
      {"Hertz", RT::Int, &s.Hertz, "50", 0, {}},
      {"MillisecondsPerTick", RT::Int, &s.MillisecondsPerTick, "20", 0, {}},
      {"ActualPos", RT::Int, &s.ActualPos, "1", 0, {}},
      {"BigJoysticks", RT::Bool, &s.BigJoysticks, "FALSE", 0, {}},
      {"MiniLCD", RT::Bool, &s.MiniLCD, "FALSE", 0, {}},
      {"DefaultFont", RT::String, &s.DefaultFont, "Ms Sans Serif", 0, {}},
      {"BigFont", RT::String, &s.BigFont, "Ms Sans Serif", 0, {}},
      {"GraphicsFont", RT::String, &s.GraphicsFont, "Ms Sans Serif", 0, {}},
      {"GraphicsTitleFont", RT::String, &s.GraphicsTitleFont, "Ms Sans Serif", 0, {}},
      {"TimelapseTitleFont", RT::String, &s.TimelapseTitleFont, "Ms Sans Serif", 0, {}},
      {"GreyGrid", RT::Int, &s.GreyGrid, "0", 0, {}},
      {"AutoIncFiles", RT::Int, &s.AutoIncFiles, "1", 0, {}},
      {"DoPartRuns", RT::Bool, &s.DoPartRuns, "TRUE", 0, {}},
      {"EasySelect", RT::Int, &s.EasySelect, "1", 0, {}},
      {"OneBox", RT::Int, &s.OneBox, "1", 0, {}},
      {"CurrposPoint", RT::Int, &s.CurrposPoint, "12", 0, {}},
      {"DefaultPoint", RT::Int, &s.DefaultPoint, "12", 0, {}},
      {"StatusPoint", RT::Int, &s.StatusPoint, "38", 0, {}},
      {"GraphicsPoint", RT::Int, &s.GraphicsPoint, "10", 0, {}},
      {"GraphicsTitlePoint", RT::Int, &s.GraphicsTitlePoint, "14", 0, {}},
      {"TimelapseTitlePoint", RT::Int, &s.TimelapseTitlePoint, "20", 0, {}},
      {"RootServerName", RT::String, &s.RootServerName, "localhost", 0, {}},
      {"RunAgain", RT::Int, &s.RunAgain, "0", 2, {"False", "True"}},
      {"DebugPort", RT::Bool, &s.DebugPort, "FALSE", 0, {}},
      {"Drovane", RT::Bool, &s.Drovane, "FALSE", 0, {}},
      {"RigModel", RT::Bool, &s.RigModel, "TRUE", 0, {}},
      {"FilmBox", RT::Bool, &s.FilmBox, "FALSE", 0, {}},
      {"Iconic", RT::Int, &s.Iconic, "0", 3, {"False", "True", "Default"}},
      {"RTCMimicBoards", RT::Int, &s.VYQMimicBoards, "0", 0, {}},
      {"VYQMimicBoards", RT::Int, &s.VYQMimicBoards, "0", 0, {}},
      {"VYQServoBoards", RT::Int, &s.VYQServoBoards, "0", 0, {}},
      {"VYQStepperBoards", RT::Int, &s.VYQStepperBoards, "0", 0, {}},
      {"MimicCheck", RT::Int, &s.MimicCheck, "1", 0, {}},
      {"FastBoot", RT::Bool, &s.FastBoot, "TRUE", 0, {}},
      {"ResetVYQ", RT::Int, &s.ResetVYQ, "1", 3, {"No", "Yes", "Query"}},
      {"KillRtApp", RT::Int, &s.KillRtApp, "1", 3, {"No", "Yes", "Query"}},
      {"KillRtConsole", RT::Int, &s.KillRtConsole, "2", 3, {"No", "Yes", "Query"}},
      {"TabbedSetups", RT::Bool, &s.TabbedSetups, "TRUE", 0, {}},
      {"RemoteServerAddress", RT::String, &s.RemoteServerAddress, "127.0.0.1", 0, {}},
      {"RemoteServerName", RT::String, &s.RemoteServerName, "localhost", 0, {}},
      {"UseRemote", RT::Bool, &s.UseRemote, "FALSE", 0, {}},
      {"IntimeMemory", RT::Int, &s.IntimeMemory, "12", 0, {}},
      {"AutoBackup", RT::Int, &s.AutoBackup, "0", 0, {}},
      {"GroundGlass", RT::Int, &s.GroundGlass, "22", 0, {}},
      {"QRD20", RT::Bool, &s.QRD20, "FALSE", 0, {}},
      {"Stereo", RT::Bool, &s.Stereo, "TRUE", 0, {}},
      {"RTScaling", RT::Bool, &s.RTScaling, "FALSE", 0, {}},
      {"Ombel", RT::Bool, &s.Ombel, "FALSE", 0, {}},
      {"ModelsDir", RT::String, &s.ModelsDir, "models\\", 0, {}},
      {"DefaultsPassword", RT::String, &s.DefaultsPassword, "212701a0518b4932986f6c3f002f60eb48dedadce940f079ba1740b3bfaebfa8", 0, {}},
      {"LensCurrentPassword", RT::String, &s.LensCurrentPassword, "39b022f670386076ee020976bdb6022fce9548830712446ad79e5811f1459e28", 0, {}},
      {"RevivePassword", RT::String, &s.RevivePassword, "5126e0fe176c151b9f33ab1367a8b37381556463f859574e4d9f278b080c3e01", 0, {}},
      {"AutoHotboot", RT::Bool, &s.AutoHotboot, "TRUE", 0, {}},
      {"Undo", RT::Bool, &s.Undo, "TRUE", 0, {}},
      {"RippleThrough", RT::Bool, &s.RippleThrough, "TRUE", 0, {}},
      {"AutoShortGoto", RT::Bool, &s.AutoShortGoto, "FALSE", 0, {}},
      {"AutoStoreJobs", RT::Bool, &s.AutoStoreJobs, "FALSE", 0, {}},
      {"AutoExport", RT::Bool, &s.AutoExport, "FALSE", 0, {}},
      {"AutoStorePath", RT::String, &s.AutoStorePath, "", 0, {}},
      {"VyqHardware", RT::Int, &s.VyqHardware, "1", 4, {"NONE", "PC104", "ETHERNET", "DUMMY"}},
      {"RemoteRobot", RT::Int, &s.RemoteRobot, "0", 3, {"NONE", "STAUBLI", "KUKA"}},
      {"RobotDebugPort", RT::Int, &s.RobotDebugPort, "0", 2, {"False", "True"}},
      {"MAC", RT::String, &s.MAC, "112233445566", 0, {}},
      {"Joystick", RT::Bool, &s.Joystick, "FALSE", 0, {}},
      {"Orvalt", RT::Bool, &s.Orvalt, "FALSE", 0, {}},
      {"ReadGotoPositions", RT::Int, &s.ReadGotoPositions, "0", 0, {}},
      {"NetworkDirect", RT::Int, &s.NetworkDirect, "0", 3, {"NONE", "True", "INTIME"}},
      {"SharedNetwork", RT::Bool, &s.SharedNetwork, "TRUE", 0, {}},
      {"DieByZero", RT::Bool, &s.DieByZero, "FALSE", 0, {}},
      {"RTOutputAxes", RT::Int, &s.RTOutputAxes, "10", 0, {}},
      {"RTInputAxes", RT::Int, &s.RTInputAxes, "9", 0, {}},
      {"IpadInterface", RT::Bool, &s.IpadInterface, "false", 0, {}},
      {"IpadSimulator", RT::Bool, &s.IpadSimulator, "true", 0, {}},
      {"HoldingWaypoints", RT::Int, &s.HoldingWaypoints, "1", 4, {"Off", "Warn", "Run Copy", "Auto Copy"}},
      {"HoldFrames", RT::Bool, &s.HoldFrames, "false", 0, {}},
      {"UseHolds", RT::Bool, &s.UseHolds, "false", 0, {}},
      {"WaypointIcons", RT::Int, &s.WaypointIcons, "0", 3, {"False", "True", "Default"}},
      {"TimelapseDisplay", RT::Int, &s.TimelapseDisplay, "1", 3, {"False", "True", "Default"}},
      {"CraneTracking", RT::Bool, &s.CraneTracking, "false", 0, {}},
      {"DmxControl", RT::Bool, &s.DmxControl, "false", 0, {}},
      {"DmxDevice", RT::String, &s.DmxDevice, "", 0, {}},
      {"NewMessageBoxes", RT::Bool, &s.NewMessageBoxes, "false", 0, {}},
      {"MimicAdjust", RT::Bool, &s.MimicAdjust, "false", 0, {}},
      {"MimicGranularity", RT::Int, &s.MimicGranularity, "2", 0, {}},
      {"TimcodeOffset", RT::Int, &s.TimcodeOffset, "2", 0, {}},
      {"StopMotionPro", RT::Bool, &s.StopMotionPro, "false", 0, {}},
      {"Zezira", RT::Bool, &s.Zezira, "false", 0, {}},
      {"HeartBeat", RT::Bool, &s.HeartBeat, "true", 0, {}},
      {"MulticamControl", RT::Int, &s.MulticamControl, "0", 3, {"False", "True", "Default"}},
      {"ZeziraServerAddress", RT::String, &s.ZeziraServerAddress, "127.0.0.1", 0, {}},
      {"ZeziraServerName", RT::String, &s.ZeziraServerName, "localhost", 0, {}},
      {"ZeziraServerPort", RT::Int, &s.ZeziraServerPort, "1550", 0, {}},
      {"ZeziraSerialPort", RT::String, &s.ZeziraSerialPort, "None", 0, {}},
      {"ShowTimelapse", RT::Bool, &s.ShowTimelapse, "false", 0, {}},
      {"AdvancedUser", RT::Bool, &s.AdvancedUser, "false", 0, {}},
      {"CartControlLimits", RT::Int, &s.CartControlLimits, "0", 3, {"Off", "Pos Limit", "Vel Limit"}},
      {"Laconic", RT::Int, &s.Laconic, "0", 3, {"False", "True", "Default"}},
      {"SpinRig", RT::Int, &s.SpinRig, "0", 3, {"False", "True", "Default"}},
      {"RobotInterface", RT::Int, &s.RobotInterface, "UDP", 4, {"Serial", "UDP", "TCP", "Powerlink"}},
      {"RobotAddress", RT::String, &s.RobotAddress, "127.0.0.1", 0, {}},
      {"RobotPort", RT::Int, &s.RobotPort, "5151", 0, {}},
      {"RobotSpeed", RT::Int, &s.RobotSpeed, "57600", 0, {}},
      {"Remotewarning", RT::Bool, &s.Remotewarning, "false", 0, {}},
      {"VesquinFile", RT::String, &s.VesquinFile, "", 0, {}},
      {"ReflashEther", RT::Bool, &s.ReflashEther, "FALSE", 0, {}},
      {"TestTimings", RT::Bool, &s.TestTimings, "FALSE", 0, {}},
      {"HeapDebug", RT::Bool, &s.HeapDebug, "FALSE", 0, {}},
      {"AutoRecalibrate", RT::Bool, &s.AutoRecalibrate, "true", 0, {}},
      {"ConsoleWindow", RT::Bool, &s.ConsoleWindow, "FALSE", 0, {}},
      {"VYQNWDBoard", RT::Bool, &s.VYQNWDBoard, "FALSE", 0, {}},
      {"API", RT::Int, &s.API, "0", 3, {"None", "TCP", "UDP"}},
      {"ApiPort", RT::Int, &s.ApiPort, "0", 0, {}},
      {"ApiAddress", RT::String, &s.ApiAddress, "127.0.0.1", 0, {}},
      {"VYQNWDLink", RT::Bool, &s.VYQNWDLink, "FALSE", 0, {}},
      {"StoreCartsHandling", RT::Int, &s.StoreCartsHandling, "0", 0, {}},
      {"DigicamControl", RT::Bool, &s.DigicamControl, "FALSE", 0, {}},
      {"DigicamAddress", RT::String, &s.DigicamAddress, "127.0.0.1", 0, {}},
      {"DigicamPort", RT::Int, &s.DigicamPort, "0", 0, {}},
      {"PrePostRollWarning", RT::Float, &s.PrePostRollWarning, "0.75", 0, {}},
      {"FastBypass", RT::Bool, &s.FastBypass, "FALSE", 0, {}},
      {"SuppressMessages", RT::Bool, &s.SuppressMessages, "FALSE", 0, {}},
      {"StartMinimized", RT::Bool, &s.StartMinimized, "FALSE", 0, {}},
      {"BridgeNetworkDropouts", RT::Bool, &s.BridgeNetworkDropouts, "FALSE", 0, {}},
      {"HeadSelection", RT::Bool, &s.HeadSelection, "FALSE", 0, {}},
      {"IgnoreReset", RT::Bool, &s.IgnoreReset, "FALSE", 0, {}},
      {"SkipLoadingNWD", RT::Bool, &s.SkipLoadingNWD, "FALSE", 0, {}},
      {"SkipLocatingNWD", RT::Bool, &s.SkipLocatingNWD, "FALSE", 0, {}},
      {"PostCheck", RT::Bool, &s.PostCheck, "TRUE", 0, {}},
      kEnd,
  });
  // 213 keys, ApiAddress (the command API's listening address), the three
  // service passwords' digests, DmxDevice (the DMX interface's port) and the
  // end mark.
  static_assert(table.size() == 218 + 1);
  // The static array outlives the call, so what is returned here can be kept for as long as the
  // program runs.
  return table;
}

// The keys of one axis, bound to byte offsets in axis_template and not to struct members. The
// offsets are the layout of the axis record, so moving a field in the record means changing its
// number here as well; the compiler cannot notice a mismatch, since the record is only bytes at
// this point.
ResourceTable axis_resources() {
  // Every row below counts from this address. The furthest one, Hidden, takes bytes 568 to 571, so
  // kAxisRecordSize has to be at least 572.
  std::byte* a = axis_template().data();
  // Rows follow the order of the keys and not that of the record: Brake sits at 260 but stands
  // between Direction at 56 and Board at 60, so the offset of a new key cannot be worked out from
  // its neighbour. The two lookup rows are arrays. They give a size of 4, a single float, yet the
  // first starts at 296 and the second at 376, which leaves 80 bytes or room for 20 floats; the
  // second likewise has 80 bytes before Lookup Control Axis at 456.
  static const auto table = std::to_array<ResourceEntry>({
      {"Name", RT::Buffer, field(a, 8, 40), "Axis", 0, {}},
      {"Type", RT::Int, field(a, 4, 4), "0", 13, {"Independent", "Lookup", "Target Tracking", "Master Type", "Focus Type", "Zoom Type", "Iris Type", "FDX Type", "Shutter", "Min. Auxiliary", "Copy", "Live", "Not used"}},
      {"Display Scale", RT::Float, field(a, 48, 4), "20.0", 0, {}},
      {"Internal Scale", RT::Float, field(a, 52, 4), "0.020", 0, {}},
      {"Direction", RT::Int, field(a, 56, 4), "0", 2, {"Forwards", "Backwards"}},
      {"Brake", RT::Int, field(a, 260, 4), "0", 2, {"No", "Yes"}},
      {"Board", RT::Int, field(a, 60, 4), "1", 0, {}},
      {"Port", RT::Int, field(a, 64, 4), "1", 0, {}},
      {"Pipe", RT::Int, field(a, 556, 4), "1", 3, {"Main", "Aux.", "Dummy"}},
      {"Maximum Velocity", RT::Float, field(a, 68, 4), "100.0", 0, {}},
      {"Maximum Acceleration", RT::Float, field(a, 72, 4), "100.0", 0, {}},
      {"Maximum Jerk", RT::Float, field(a, 76, 4), "300.0", 0, {}},
      {"Maximum Limit", RT::Float, field(a, 80, 4), "100.0", 0, {}},
      {"Minimum Limit", RT::Float, field(a, 84, 4), "-100.0", 0, {}},
      {"HHB Velocity", RT::Float, field(a, 88, 4), "50.0", 0, {}},
      {"HHB Acceleration", RT::Float, field(a, 92, 4), "50.0", 0, {}},
      {"HHB Jerk", RT::Float, field(a, 96, 4), "150.0", 0, {}},
      {"Mimic Controller", RT::Int, field(a, 100, 4), "0", 0, {}},
      {"Mimic Scaling", RT::Float, field(a, 104, 4), "10.0", 0, {}},
      {"Mimic Deadband", RT::Float, field(a, 248, 4), "10.0", 0, {}},
      {"Mimic Window", RT::Int, field(a, 252, 4), "0", 0, {}},
      {"Mimic Type", RT::Int, field(a, 256, 4), "0", 5, {"H.H. Box", "Encoder Pos.", "Encoder Vel.", "Speed Boat", "Encoder Pot"}},
      {"Postroll Factor", RT::Float, field(a, 112, 4), "0.9", 0, {}},
      {"Preroll Factor", RT::Float, field(a, 116, 4), "0.9", 0, {}},
      {"Goto Velocity", RT::Float, field(a, 120, 4), "0.9", 0, {}},
      {"Goto Acceleration", RT::Float, field(a, 108, 4), "0.9", 0, {}},
      {"Run Factor", RT::Float, field(a, 124, 4), "0.9", 0, {}},
      {"Zero Offset", RT::Float, field(a, 128, 4), "10.0", 0, {}},
      {"Zero At", RT::Float, field(a, 132, 4), "0.0", 0, {}},
      {"Zero Velocity", RT::Float, field(a, 136, 4), "-10.0", 0, {}},
      {"Zero Time", RT::Float, field(a, 140, 4), "20.0", 0, {}},
      {"Zero Style", RT::Int, field(a, 144, 4), "0", 9, {"Direct", "Limit Zero", "Datum Zero", "Limited Rot.", "Slip Zero", "Opto Datum Zero", "Opto Limit Zero", "Opto Limited Rotate", "Lens Calibration"}},
      {"Signal Gain", RT::Float, field(a, 148, 4), "20.0", 0, {}},
      {"Tacho Gain", RT::Float, field(a, 152, 4), "20.0", 0, {}},
      {"Integral Gain", RT::Float, field(a, 156, 4), "20.0", 0, {}},
      {"Units", RT::Int, field(a, 240, 4), "0", 9, {"No Units", "Metres", "Centimetres", "Millimetres", "Inches", "Feet", "Degrees", "Radians", "Furlongs"}},
      {"Gripstick Velocity", RT::Float, field(a, 264, 4), "50.0", 0, {}},
      {"Gripstick Acceleration", RT::Float, field(a, 268, 4), "50.0", 0, {}},
      {"Gripstick Gain", RT::Float, field(a, 272, 4), "2.0", 0, {}},
      {"Gripstick Fluid Friction", RT::Float, field(a, 276, 4), "2.0", 0, {}},
      {"Gripstick Moving Friction", RT::Float, field(a, 280, 4), "2.0", 0, {}},
      {"Gripstick Static Friction", RT::Float, field(a, 284, 4), "2.0", 0, {}},
      {"Gripstick Deadband", RT::Float, field(a, 288, 4), "2.0", 0, {}},
      {"Motor Size", RT::Int, field(a, 292, 4), "1", 3, {"Normal", "Medium", "Small"}},
      {"Trip Limit", RT::Int, field(a, 500, 4), "250", 0, {}},
      {"Pwm Type", RT::Int, field(a, 504, 4), "0", 2, {"Unipolar", "Bipolar"}},
      {"Temp Limit", RT::Float, field(a, 492, 4), "240", 0, {}},
      {"Current Limit Preset", RT::Int, field(a, 472, 4), "0", 4, {"Custom", "Miniature FIZ", "Tosk FIZ", "Other"}},
      {"Current Limit", RT::Float, field(a, 496, 4), "240", 0, {}},
      {"Lookup Controller Positions", RT::FloatArray, field(a, 296, 4), "  ", 0, {}},
      {"Lookup Axis Positions", RT::FloatArray, field(a, 376, 4), "  ", 0, {}},
      {"Lookup Control Axis", RT::Int, field(a, 456, 4), "0", 0, {}},
      {"Motor Type", RT::Int, field(a, 508, 4), "0", 13, {"Servo", "Stepper", "Stepper FB", "DtoA", "DtoA FB", "Canon/Fuji/Preston Iris", "Canon/Fuji/Preston Focus", "Canon/Fuji/Preston Zoom", "Velocity Output", "CAN", "Robot", "PWM Servo", "Reference"}},
      {"Step Pulse", RT::Int, field(a, 512, 4), "5", 0, {}},
      {"Homing Current", RT::Int, field(a, 516, 4), "20", 0, {}},
      {"Amplifier Current", RT::Float, field(a, 460, 4), "16", 0, {}},
      {"Backlash Offset", RT::Float, field(a, 560, 4), "0.1", 0, {}},
      {"Transport", RT::Float, field(a, 564, 4), "0.0", 0, {}},
      {"Hidden", RT::Int, field(a, 568, 4), "0", 0, {}},
      kEnd,
  });
  // Stops the build when a row is added or dropped without changing the count, here 59 keys and
  // the end mark. It counts rows only: a wrong offset, size, type or list length still compiles,
  // so those need checking by eye. The size is known to the compiler because to_array takes it
  // from the number of rows.
  static_assert(table.size() == 59 + 1);
  // The defaults in this table are separate numbers from the repairs in sanitize_axis_record. Run
  // Factor starts at 0.9 here, while a run_factor outside its range becomes 0.5 there. A new
  // default should still lie inside the range enforced there: Trip Limit's 250 is the lowest value
  // accepted apart from 0, and 249 in a record read from disk would reset the whole amplifier
  // block, current and temperature limits included.
  return table;
}

// The keys of the internal camera, bound to offsets in intcam_template. Many names also occur in
// the axis table, such as Board, Port, Signal Gain and Trip Limit, but with other offsets: Board
// is at 12 here and at 60 there. A key therefore means something only together with its table.
ResourceTable intcam_resources() {
  std::byte* c = intcam_template().data();
  // The motor, take-up, cap and rack outputs each have a board and a port of their own, and by
  // default they share board 1 on ports 1, 1 and 2, 3 and 4. The names in a list are in a fixed
  // order, since a choice is kept as an Int in the record; new names belong at the end, or the
  // numbers in existing records would change their meaning.
  static const auto table = std::to_array<ResourceEntry>({
      {"Board", RT::Int, field(c, 12, 4), "1", 0, {}},
      {"Port", RT::Int, field(c, 16, 4), "1", 0, {}},
      {"Maximum FPS", RT::Float, field(c, 4, 4), "120.0", 0, {}},
      {"Maximum Acceleration", RT::Float, field(c, 20, 4), "40.0", 0, {}},
      {"Encoder Lines", RT::Float, field(c, 8, 4), "1000", 0, {}},
      {"Zero Offset", RT::Float, field(c, 24, 4), "0.0", 0, {}},
      {"Forward Offset", RT::Float, field(c, 176, 4), "0.2", 0, {}},
      {"Back Offset", RT::Float, field(c, 28, 4), "0.0", 0, {}},
      {"Slate Speed", RT::Float, field(c, 124, 4), "24.0", 0, {}},
      {"Slate Frames", RT::Int, field(c, 128, 4), "72", 0, {}},
      {"Direction", RT::Int, field(c, 168, 4), "0", 2, {"Forwards", "Backwards"}},
      {"Cap Time", RT::Int, field(c, 188, 4), "1", 0, {}},
      {"Signal Gain", RT::Float, field(c, 32, 4), "12.0", 0, {}},
      {"Tacho Gain", RT::Float, field(c, 36, 4), "16.0", 0, {}},
      {"Integral Gain", RT::Float, field(c, 40, 4), "20.0", 0, {}},
      {"VShutter Angle", RT::Float, field(c, 200, 4), "180.0", 0, {}},
      {"Shutter Angle", RT::Float, field(c, 196, 4), "180.0", 0, {}},
      {"TU On Board", RT::Int, field(c, 132, 4), "1", 0, {}},
      {"TU On Port", RT::Int, field(c, 136, 4), "1", 0, {}},
      {"TU Dir Board", RT::Int, field(c, 140, 4), "1", 0, {}},
      {"TU Dir Port", RT::Int, field(c, 144, 4), "2", 0, {}},
      {"Cap Board", RT::Int, field(c, 148, 4), "1", 0, {}},
      {"Cap Port", RT::Int, field(c, 152, 4), "3", 0, {}},
      {"Rack Board", RT::Int, field(c, 156, 4), "1", 0, {}},
      {"Rack Port", RT::Int, field(c, 160, 4), "4", 0, {}},
      {"Tension", RT::Int, field(c, 204, 4), "50", 0, {}},
      {"Run In Dummy", RT::Int, field(c, 208, 4), "1", 2, {"No", "Yes"}},
      {"Mimic Controller", RT::Int, field(c, 212, 4), "0", 0, {}},
      {"Mimic Scaling", RT::Float, field(c, 216, 4), "2.0", 0, {}},
      {"Ramp Range", RT::Float, field(c, 220, 4), "25.0", 0, {}},
      {"Trip Limit", RT::Int, field(c, 232, 4), "250", 0, {}},
      {"Pwm Type", RT::Int, field(c, 236, 4), "0", 2, {"Unipolar", "Bipolar"}},
      {"Temp Limit", RT::Float, field(c, 224, 4), "240", 0, {}},
      {"Current Limit", RT::Float, field(c, 228, 4), "240", 0, {}},
      {"Motor Type", RT::Int, field(c, 240, 4), "0", 13, {"Servo", "Stepper", "Stepper FB", "DtoA", "DtoA FB", "Canon/Fuji/Preston Iris", "Canon/Fuji/Preston Focus", "Canon/Fuji/Preston Zoom", "Velocity Output", "CAN", "Robot", "PWM Servo", "Reference"}},
      {"Step Pulse", RT::Int, field(c, 244, 4), "5", 0, {}},
      {"Amplifier Current", RT::Float, field(c, 248, 4), "16", 0, {}},
      {"Uses Shutter", RT::Int, field(c, 252, 4), "0", 2, {"No", "Yes"}},
      kEnd,
  });
  // The last field, Uses Shutter, takes bytes 252 to 255, so kCamaxRecordSize must be at least 256
  // for these 38 keys to fit.
  static_assert(table.size() == 38 + 1);
  return table;
}

// The keys of the external camera, bound to offsets in extcam_template. This record begins
// directly with Maximum FPS at offset 0, where the internal camera has it at 4. Pwm Type also
// differs between the two: here its names are Per Move and Per Frame, there Unipolar and Bipolar,
// so neither the offsets nor the lists can be shared between the camera tables.
ResourceTable extcam_resources() {
  std::byte* x = extcam_template().data();
  static const auto table = std::to_array<ResourceEntry>({
      {"Maximum FPS", RT::Float, field(x, 0, 4), "120.0", 0, {}},
      {"Phase Shift", RT::Float, field(x, 8, 4), "0.5", 0, {}},
      {"Ramp Frames", RT::Int, field(x, 12, 4), "10", 0, {}},
      {"Sync Frames", RT::Int, field(x, 16, 4), "1", 0, {}},
      {"Sync Type", RT::Int, field(x, 32, 4), "1", 3, {"Off", "Film&Video Sync", "Unused Sync"}},
      {"Arri Start Angle", RT::Float, field(x, 40, 4), "90.0", 0, {}},
      {"Pulse Length", RT::Int, field(x, 44, 4), "4", 0, {}},
      {"Sync Source", RT::Int, field(x, 48, 4), "0", 0, {}},
      {"Sync Window", RT::Int, field(x, 84, 4), "2", 0, {}},
      {"One Shot Syncing", RT::Int, field(x, 96, 4), "1", 2, {"No", "Yes"}},
      {"On Phase", RT::Float, field(x, 100, 4), "0.25", 0, {}},
      {"Off Phase", RT::Float, field(x, 104, 4), "0.75", 0, {}},
      {"Pwm Type", RT::Int, field(x, 108, 4), "0", 2, {"Per Move", "Per Frame"}},
      {"Uses Shutter", RT::Int, field(x, 188, 4), "0", 2, {"No", "Yes"}},
      kEnd,
  });
  // The highest field used is Uses Shutter, bytes 188 to 191, which asks for a kCameraRecordSize
  // of at least 192. The offsets leave gaps, for instance bytes 4 to 7 between Maximum FPS and
  // Phase Shift; no key reaches those bytes, so they change only by a reset or by code that writes
  // the record directly.
  static_assert(table.size() == 14 + 1);
  return table;
}

// A small table whose values are struct members again. Its rows stop after the default text, which
// leaves the list length and the names at their own initial values; that is the short form for a
// key without choices. The defaults are text even for numbers, so "100.0" must be readable as a
// float.
ResourceTable misc_resources() {
  MiscSettings& m = misc_settings();
  static const auto table = std::to_array<ResourceEntry>({
      {"HHB Factor", RT::Float, &m.hhb_factor, "100.0"},
      {"Goto Factor", RT::Float, &m.goto_factor, "100.0"},
      {"Transfer Speed", RT::Float, &m.transfer_speed, "24.0"},
      {"Browse Axis", RT::Int, &m.browse_axis, "0"},
      kEnd,
  });
  static_assert(table.size() == 4 + 1);
  return table;
}

// The keys of the frame overlay. The switches are Int and not Bool, with No and Yes as their
// names, so their members must be integers and their defaults are digits such as "1", not TRUE or
// FALSE.
ResourceTable frameout_resources() {
  FrameoutSettings& f = frameout_settings();
  static const auto table = std::to_array<ResourceEntry>({
      {"Overlay On", RT::Int, &f.overlay_on, "1", 2, {"No", "Yes"}},
      {"Vertical Position", RT::Int, &f.vertical_position, "24"},
      {"Horizontal Position", RT::Int, &f.horizontal_position, "24"},
      {"Text Colour", RT::Int, &f.text_colour, "1", 2, {"White", "Black"}},
      {"Background Colour", RT::Int, &f.background_colour, "0", 2, {"White", "Black"}},
      {"Background Transparency", RT::Int, &f.background_transparency, "50"},
      {"Font Size", RT::Int, &f.font_size, "1"},
      {"Blink", RT::Int, &f.blink, "0", 2, {"No", "Yes"}},
      {"Show Time", RT::Int, &f.show_time, "0", 2, {"No", "Yes"}},
      {"Show Date", RT::Int, &f.show_date, "0", 2, {"No", "Yes"}},
      {"Invert Display", RT::Int, &f.invert_display, "0", 2, {"No", "Yes"}},
      kEnd,
  });
  static_assert(table.size() == 11 + 1);
  return table;
}

// The timecode keys. Four names are the same as in the frame overlay table: Vertical Position,
// Horizontal Position, Text Colour and Background Colour. They reach different members, and their
// lists differ too: the names of Text Colour run White, Black there but Black, White here, so the
// same number gives the opposite colour. Copying a row from one table to the other would swap it
// without any error from the compiler.
ResourceTable timecoder_resources() {
  TimecoderSettings& t = timecoder_settings();
  static const auto table = std::to_array<ResourceEntry>({
      {"Timecode Mode", RT::Int, &t.timecode_mode, "1", 5,
       {"Off", "TC Comparator", "Store Trigger TC", "Store Start TC", "Output Timecode"}},
      {"Vertical Position", RT::Int, &t.vertical_position, "24"},
      {"Horizontal Position", RT::Int, &t.horizontal_position, "48"},
      {"Text Colour", RT::Int, &t.text_colour, "1", 2, {"Black", "White"}},
      {"Background Colour", RT::Int, &t.background_colour, "1", 2, {"Off", "On"}},
      {"Generator On", RT::Int, &t.generator_on, "0", 2, {"No", "Yes"}},
      {"Burn In Timecode", RT::Int, &t.burn_in_timecode, "0", 2, {"No", "Yes"}},
      {"PAL/NTSC", RT::Int, &t.pal_ntsc, "1", 2, {"NTSC", "PAL"}},
      {"Read TC source", RT::Int, &t.read_tc_source, "0", 2, {"External Source", "Internal"}},
      {"Timecode Base", RT::Int, &t.timecode_base, "1", 5, {"Tavix Set", "24.00", "25.00", "29.97", "30.00"}},
      kEnd,
  });
  // Ten keys and the end mark. Timecode Mode is spread over two lines but is still one row.
  static_assert(table.size() == 10 + 1);
  return table;
}

// The keys of three cubes, eight rows for each, 24 in all. The cube number is part of the key's
// text, so the tables need no notion of an array: each row simply points into one element of the
// settings' cubes.
ResourceTable cg_objects_resources() {
  CgObjectsSettings& g = cg_objects_settings();
  // Keys count cubes from 1 and the array counts from 0, so Cube1 is cubes[0] and Cube3 is
  // cubes[2]. The references name elements inside the static settings object, so the member
  // addresses taken through them stay good after this function returns. A fourth cube would need a
  // fourth element, eight more rows and a new count below.
  CgCube& c1 = g.cubes[0];
  CgCube& c2 = g.cubes[1];
  CgCube& c3 = g.cubes[2];
  static const auto table = std::to_array<ResourceEntry>({
      {"Cube1 Length", RT::Float, &c1.length, "80"},
      {"Cube1 Width", RT::Float, &c1.width, "30"},
      {"Cube1 Height", RT::Float, &c1.height, "200"},
      {"Cube1 X", RT::Float, &c1.x, "500"},
      {"Cube1 Y", RT::Float, &c1.y, "300"},
      {"Cube1 Z", RT::Float, &c1.z, "0"},
      {"Cube1 RotateY", RT::Float, &c1.rotate_y, "0"},
      {"Show Cube1", RT::Int, &c1.show, "0", 2, {"No", "Yes"}},
      {"Cube2 Length", RT::Float, &c2.length, "180"},
      {"Cube2 Width", RT::Float, &c2.width, "500"},
      {"Cube2 Height", RT::Float, &c2.height, "180"},
      {"Cube2 X", RT::Float, &c2.x, "300"},
      {"Cube2 Y", RT::Float, &c2.y, "-500"},
      {"Cube2 Z", RT::Float, &c2.z, "0"},
      {"Cube2 RotateY", RT::Float, &c2.rotate_y, "0"},
      {"Show Cube2", RT::Int, &c2.show, "0", 2, {"No", "Yes"}},
      {"Cube3 Length", RT::Float, &c3.length, "400"},
      {"Cube3 Width", RT::Float, &c3.width, "100"},
      {"Cube3 Height", RT::Float, &c3.height, "140"},
      {"Cube3 X", RT::Float, &c3.x, "300"},
      {"Cube3 Y", RT::Float, &c3.y, "400"},
      {"Cube3 Z", RT::Float, &c3.z, "0"},
      {"Cube3 RotateY", RT::Float, &c3.rotate_y, "0"},
      {"Show Cube3", RT::Int, &c3.show, "0", 2, {"No", "Yes"}},
      kEnd,
  });
  static_assert(table.size() == 24 + 1);
  return table;
}

// The keys for drawing the rig: clipping distances, field of view, what to show, and the sizes of
// deck, head and camera. Some keys, such as Ground Glass and Head Selection, are plain Int values
// without a list, so the table does not say which numbers are meaningful. Near Clipping at 20 and
// Far Clipping at 60000 belong together, and a change to one should keep near below far.
ResourceTable draw_rig_resources() {
  DrawRigSettings& d = draw_rig_settings();
  static const auto table = std::to_array<ResourceEntry>({
      {"Near Clipping", RT::Float, &d.near_clipping, "20"},
      {"Far Clipping", RT::Float, &d.far_clipping, "60000"},
      {"Vertical Field of View", RT::Float, &d.vertical_fov, "50"},
      {"Show Framecount", RT::Int, &d.show_framecount, "0", 2, {"No", "Yes"}},
      {"Show Filename", RT::Int, &d.show_filename, "0", 2, {"No", "Yes"}},
      {"Line to Target", RT::Int, &d.line_to_target, "0", 2, {"No", "Yes"}},
      {"Camera Arrows", RT::Int, &d.camera_arrows, "1", 2, {"No", "Yes"}},
      {"Show Frustum", RT::Int, &d.show_frustum, "1", 2, {"No", "Yes"}},
      {"Deck Height", RT::Float, &d.deck_height, "0.0"},
      {"Ground Glass", RT::Int, &d.ground_glass, "0"},
      {"Head Selection", RT::Int, &d.head_selection, "0"},
      {"Head Height", RT::Float, &d.head_height, "40.0"},
      {"Tilt to Side", RT::Float, &d.tilt_to_side, "20.0"},
      {"Camera Length", RT::Float, &d.camera_length, "25.0"},
      {"Camera Width", RT::Float, &d.camera_width, "15.0"},
      {"Camera Height", RT::Float, &d.camera_height, "15.0"},
      {"Camera Head", RT::Int, &d.camera_head, "0"},
      {"Camera Type", RT::Int, &d.camera_type, "0"},
      {"Head Orientation", RT::Int, &d.head_orientation, "0"},
      {"Swan Orientation", RT::Int, &d.swan_orientation, "0"},
      kEnd,
  });
  // Twenty keys and the end mark; the vertical field of view counts as one of the floats.
  static_assert(table.size() == 20 + 1);
  return table;
}

// The first call builds the main table if nobody has asked for it yet, then the index, and later
// calls only return a reference to it. A reset of the settings needs no new index, as the stores
// keep their addresses.
const ResourceIndex& main_resource_index() { return index_of<main_resources>(); }
const ResourceIndex& axis_resource_index() { return index_of<axis_resources>(); }
const ResourceIndex& intcam_resource_index() { return index_of<intcam_resources>(); }
const ResourceIndex& extcam_resource_index() { return index_of<extcam_resources>(); }
const ResourceIndex& misc_resource_index() { return index_of<misc_resources>(); }
// Each table has its own index, which keeps equal names apart: Vertical Position looked up here is
// the overlay's, and through timecoder_resource_index it is the timecode display's. Callers have
// to choose the index that belongs to the section they are reading.
const ResourceIndex& frameout_resource_index() { return index_of<frameout_resources>(); }
const ResourceIndex& timecoder_resource_index() { return index_of<timecoder_resources>(); }

}  // namespace tavix::storage
