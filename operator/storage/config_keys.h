#pragma once
// The nine resource tables of the operator program and the settings they
// bind: the main configuration file "Tavix.ini", the per-axis, camera and
// miscellaneous sections of text configuration files, "Frameout.ini",
// "Timecoder.ini" and the rig view's CG-object and draw-rig files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "operator/storage/resource_table.h"

namespace tavix::storage {

// Program-wide settings of "Tavix.ini", one member per key (named as the
// key). Where two keys bind one setting (Xcode twice; RTCMimicBoards and
// VYQMimicBoards) there is one member.
struct MainSettings {
  std::int32_t Hardware{0};
  bool Developer{false};
  bool MouseJog{false};
  bool KeyboardJog{false};
  bool TargetTracking{false};
  std::int32_t SoftAxes{0};
  std::int32_t LoadBoards{0};
  std::int32_t LoadXBoards{0};
  std::int32_t ShownAxes{0};
  std::int32_t ShownPos{0};
  std::int32_t Boards{0};
  std::int32_t VTRs{0};
  bool ComputerFocus{false};
  std::int32_t Lenses{0};
  bool TableFocus{false};
  bool Scaling{false};
  bool CamExternal{false};
  bool CamInternal{false};
  bool CamHasCap{false};
  bool CamHasTus{false};
  bool CamHasRack{false};
  std::int32_t TuAxNo{0};
  std::int32_t TuMajor{0};
  std::int32_t TuMinor{0};
  std::int32_t MimicBoard1{0};
  std::int32_t MimicBoard2{0};
  std::int32_t MimicBoard3{0};
  std::int32_t MimicBoard4{0};
  std::int32_t AuxMimicBoard1{0};
  std::int32_t AuxMimicBoard2{0};
  std::int32_t LastMainBoard{0};
  bool FDX{false};
  std::string Acode{};
  std::string Xcode{};
  std::string Acode1{};
  std::string Acode2{};
  std::string Acode3{};
  std::string Acode4{};
  std::string Acode5{};
  std::string Acode6{};
  std::string Acode7{};
  std::string Acode8{};
  std::string Acode9{};
  std::string Xcode1{};
  std::string Xcode2{};
  std::string Xcode3{};
  std::string Xcode4{};
  std::string Link{};
  std::string Rcode{};
  std::string Tcode{};
  std::string Scode{};
  std::string LensDir{};
  std::string LensStoreDir{};
  std::string JobsDir{};
  std::string IconicDir{};
  std::string MultiCamDir{};
  std::string ConfigDir{};
  std::string TextDir{};
  std::string DataDir{};
  std::string StopMotionProDir{};
  std::string KineModel{};
  std::int32_t Debug{0};
  std::int32_t ScreenWidth{0};
  std::int32_t ScreenHeight{0};
  bool AutoStoreJob{false};
  bool DisableWayp{false};
  std::int32_t StopContinue{0};
  std::int32_t ModelBoards{0};
  std::int32_t ModelBoard1{0};
  std::int32_t ModelBoard2{0};
  std::int32_t ModelBoard3{0};
  std::int32_t FrameOut{0};
  std::int32_t TCReader{0};
  std::int32_t SpaceMouse{0};
  std::int32_t DataOutput{0};
  std::int32_t DataInput{0};
  bool HotBoot{false};
  std::string RootCode{};
  std::string Reset{};
  std::int32_t PPI_Timeout{0};
  std::int32_t Precal_Timeout{0};
  std::int32_t ToolTips{0};
  bool TavixColour{false};
  bool TavixMenus{false};
  std::int32_t MeasureType{0};
  float FramesPerFoot{0.0f};
  float DefaultFps{0.0f};
  std::int32_t DefaultFrameInc{0};
  bool LimitStop{false};
  std::int32_t Hertz{0};
  std::int32_t MillisecondsPerTick{0};
  std::int32_t ActualPos{0};
  bool BigJoysticks{false};
  bool MiniLCD{false};
  std::string DefaultFont{};
  std::string BigFont{};
  std::string GraphicsFont{};
  std::string GraphicsTitleFont{};
  std::string TimelapseTitleFont{};
  std::int32_t GreyGrid{0};
  std::int32_t AutoIncFiles{0};
  bool DoPartRuns{false};
  std::int32_t EasySelect{0};
  std::int32_t OneBox{0};
  std::int32_t CurrposPoint{0};
  std::int32_t DefaultPoint{0};
  std::int32_t StatusPoint{0};
  std::int32_t GraphicsPoint{0};
  std::int32_t GraphicsTitlePoint{0};
  std::int32_t TimelapseTitlePoint{0};
  std::string RootServerName{};
  std::int32_t RunAgain{0};
  bool DebugPort{false};
  bool Drovane{false};
  bool RigModel{false};
  bool FilmBox{false};
  std::int32_t Iconic{0};
  std::int32_t VYQMimicBoards{0};
  std::int32_t VYQServoBoards{0};
  std::int32_t VYQStepperBoards{0};
  std::int32_t MimicCheck{0};
  bool FastBoot{false};
  std::int32_t ResetVYQ{0};
  std::int32_t KillRtApp{0};
  std::int32_t KillRtConsole{0};
  bool TabbedSetups{false};
  std::string RemoteServerAddress{};
  std::string RemoteServerName{};
  bool UseRemote{false};
  std::int32_t IntimeMemory{0};
  std::int32_t AutoBackup{0};
  std::int32_t GroundGlass{0};
  bool QRD20{false};
  bool Stereo{false};
  bool RTScaling{false};
  bool Ombel{false};
  std::string ModelsDir{};
  // The service passwords, each kept as the SHA-256 digest (hex) of its text
  // (these are the digests of the built-in ones, also the table's defaults).
  std::string DefaultsPassword{"2128aa67dce23f7be529d15351b8d9d908a927df4dce52954096f8bfe7e9dadb"};
  std::string LensCurrentPassword{"39bc96006c7ae3145606bec0ead6b207fd7d0943369a528bb1f1ee65c020897d"};
  std::string RevivePassword{"5123d687b93bc036daf4e5b3543d2975f3cb2e15bf05ebb43291baf8b5dd422b"};
  bool AutoHotboot{false};
  bool Undo{false};
  bool RippleThrough{false};
  bool AutoShortGoto{false};
  bool AutoStoreJobs{false};
  bool AutoExport{false};
  std::string AutoStorePath{};
  std::int32_t VyqHardware{0};
  std::int32_t RemoteRobot{0};
  std::int32_t RobotDebugPort{0};
  std::string MAC{};
  bool Joystick{false};
  bool Orvalt{false};
  std::int32_t ReadGotoPositions{0};
  std::int32_t NetworkDirect{0};
  bool SharedNetwork{false};
  bool DieByZero{false};
  std::int32_t RTOutputAxes{0};
  std::int32_t RTInputAxes{0};
  bool IpadInterface{false};
  bool IpadSimulator{false};
  std::int32_t HoldingWaypoints{0};
  bool HoldFrames{false};
  bool UseHolds{false};
  std::int32_t WaypointIcons{0};
  std::int32_t TimelapseDisplay{0};
  bool CraneTracking{false};
  bool DmxControl{false};
  // The DMX interface's serial port ("/dev/ttyUSB0"); empty: none.
  std::string DmxDevice{};
  bool NewMessageBoxes{false};
  bool MimicAdjust{false};
  std::int32_t MimicGranularity{0};
  std::int32_t TimcodeOffset{0};
  bool StopMotionPro{false};
  bool Zezira{false};
  bool HeartBeat{false};
  std::int32_t MulticamControl{0};
  std::string ZeziraServerAddress{};
  std::string ZeziraServerName{};
  std::int32_t ZeziraServerPort{0};
  std::string ZeziraSerialPort{};
  bool ShowTimelapse{false};
  bool AdvancedUser{false};
  std::int32_t CartControlLimits{0};
  std::int32_t Laconic{0};
  std::int32_t SpinRig{0};
  std::int32_t RobotInterface{0};
  std::string RobotAddress{};
  std::int32_t RobotPort{0};
  std::int32_t RobotSpeed{0};
  bool Remotewarning{false};
  std::string VesquinFile{};
  bool ReflashEther{false};
  bool TestTimings{false};
  bool HeapDebug{false};
  bool AutoRecalibrate{false};
  bool ConsoleWindow{false};
  bool VYQNWDBoard{false};
  std::int32_t API{0};
  std::int32_t ApiPort{0};
  // The command API's listening address: this machine only unless another
  // is named ("0.0.0.0": every interface, for a client on the network).
  std::string ApiAddress{};
  bool VYQNWDLink{false};
  std::int32_t StoreCartsHandling{0};
  bool DigicamControl{false};
  std::string DigicamAddress{};
  std::int32_t DigicamPort{0};
  float PrePostRollWarning{0.0f};
  bool FastBypass{false};
  bool SuppressMessages{false};
  bool StartMinimized{false};
  bool BridgeNetworkDropouts{false};
  bool HeadSelection{false};
  bool IgnoreReset{false};
  bool SkipLoadingNWD{false};
  bool SkipLocatingNWD{false};
  bool PostCheck{false};
};
MainSettings& main_settings();

// Frame-overlay output ("Frameout.ini").
struct FrameoutSettings {
  std::int32_t overlay_on = 0, vertical_position = 0, horizontal_position = 0, text_colour = 0,
               background_colour = 0, background_transparency = 0, font_size = 0, blink = 0,
               show_time = 0, show_date = 0, invert_display = 0;
};
FrameoutSettings& frameout_settings();

// Timecode reader, generator and burn-in ("Timecoder.ini").
struct TimecoderSettings {
  std::int32_t timecode_mode = 0, vertical_position = 0, horizontal_position = 0, text_colour = 0,
               background_colour = 0, generator_on = 0, burn_in_timecode = 0, pal_ntsc = 0,
               read_tc_source = 0, timecode_base = 0;
};
TimecoderSettings& timecoder_settings();

// Hand-held box and go-to speeds in percent, transfer speed, browse axis.
struct MiscSettings {
  float hhb_factor = 0.0f, goto_factor = 0.0f, transfer_speed = 0.0f;
  std::int32_t browse_axis = 0;
};
MiscSettings& misc_settings();

// One obstacle cube of the rig view.
struct CgCube {
  float length = 0, width = 0, height = 0, x = 0, y = 0, z = 0, rotate_y = 0;
  std::int32_t show = 0;
};
struct CgObjectsSettings {
  std::array<CgCube, 3> cubes{};
};
CgObjectsSettings& cg_objects_settings();

// Rig-view camera and model settings.
struct DrawRigSettings {
  float near_clipping = 0, far_clipping = 0, vertical_fov = 0;
  std::int32_t show_framecount = 0, show_filename = 0, line_to_target = 0, camera_arrows = 0,
               show_frustum = 0;
  float deck_height = 0;
  std::int32_t ground_glass = 0, head_selection = 0;
  float head_height = 0, tilt_to_side = 0, camera_length = 0, camera_width = 0, camera_height = 0;
  std::int32_t camera_head = 0, camera_type = 0, head_orientation = 0, swan_orientation = 0;
};
DrawRigSettings& draw_rig_settings();

// Template records bound by the per-axis and camera tables, as stored:
// an axis record (axis.dbf), the camera-as-an-axis record and the external
// camera record (config.dbf). Callers copy a record in, read or write keys,
// and copy it out.
inline constexpr std::size_t kAxisRecordSize = 636;
inline constexpr std::size_t kCamaxRecordSize = 1004;
inline constexpr std::size_t kCameraRecordSize = 844;
// The axis name field: from byte 8 up to the type-independent fields at 48.
inline constexpr std::size_t kAxisNameOffset = 8;
inline constexpr std::size_t kAxisNameSize = 40;
std::array<std::byte, kAxisRecordSize>& axis_template();
std::array<std::byte, kCamaxRecordSize>& intcam_template();
std::array<std::byte, kCameraRecordSize>& extcam_template();

// The tables, each ending with an End entry.
ResourceTable main_resources();
ResourceTable axis_resources();
ResourceTable intcam_resources();
ResourceTable extcam_resources();
ResourceTable misc_resources();
ResourceTable frameout_resources();
ResourceTable timecoder_resources();
ResourceTable cg_objects_resources();
ResourceTable draw_rig_resources();

// The tables' key indexes, each built at its first use (the tables never
// change): for the readers and writers of the files, which look up every key.
const ResourceIndex& main_resource_index();
const ResourceIndex& axis_resource_index();
const ResourceIndex& intcam_resource_index();
const ResourceIndex& extcam_resource_index();
const ResourceIndex& misc_resource_index();
const ResourceIndex& frameout_resource_index();
const ResourceIndex& timecoder_resource_index();

}  // namespace tavix::storage
