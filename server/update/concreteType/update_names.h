// Name keywords of the SII images (and the safety board's chip images) per model family; a
// keyword selects the first staged file whose name contains it.
#pragma once

namespace halmv1_update {
// Shorter than the base strategy's default "Halm_TerminalIO_ST_XML" and contained in it, so a file
// named with the longer text matches this keyword too.
constexpr const char* HalmTerminalSTXmlName = "TerminalIO_ST_XML";
constexpr const char* HalmServoSTXmlName = "Halm_Servo_ST_XML";
constexpr const char* HalmUniioSTXmlName = "Halm_UniIO_ST_XML";
constexpr const char* HalmSafeioSTXmlName = "Halm_SafeIO_ST_XML";
}  // namespace halmv1_update

namespace halmv2_update {
// The V2, Tesk6, Sela and KIBO strategies use this same terminal text under their own names, so
// one staged file can serve each of them.
constexpr const char* HalmV2TerminalRXXmlName = "TerminalIO_RX_XML";
constexpr const char* HalmV2ServoRXXmlName = "Halm_Servo_RX_XML";
constexpr const char* HalmV2UniioRXXmlName = "HalmV2_UniIO_RX_XML";
// No chip image matches this: "SCB_" does not occur in "HalmV2_SCBA_ST_FOE" or
// "HalmV2_SCBB_ST_FOE".
constexpr const char* HalmV2SafeioSTXmlName = "HalmV2_SCB_ST_XML";
// Both names hold the same text as HalmV2TerminalRXXmlName, so halmV2TerminalXml() returns an
// equal keyword on each of its paths until one of them changes.
constexpr const char* Halm20TerminalRXXmlName_440 = "TerminalIO_RX_XML";
constexpr const char* Halm20TerminalRXXmlName_450 = "TerminalIO_RX_XML";
}  // namespace halmv2_update

namespace halmvr2_update {
constexpr const char* HalmVR2ServoTIXmlName = "Halm_Servo_TI_XML";
}

namespace halmh_update {
constexpr const char* HalmHServoTIXmlName = "Halm_Servo_TI_XML";
}

namespace tesk6_update {
constexpr const char* Tesk6TerminalXmlName = "TerminalIO_RX_XML";
constexpr const char* Tesk6ServoXmlName = "Tesk6_Servo_RX_XML";
constexpr const char* Tesk6UniioXmlName = "Tesk6_UniIO_RX_XML";
}  // namespace tesk6_update

namespace sela_update {
constexpr const char* SelaTerinalXmlName = "TerminalIO_RX_XML";
constexpr const char* SelaServoRXXmlName = "SVX_Servo_RX_XML";
// The Halm strategies for the small cabinet use this keyword as well, so a change here reaches
// beyond Sela.
constexpr const char* TarnBoxIOXmlNameName = "TarnBOX_IO_XML";
}  // namespace sela_update

namespace vrax_update {
constexpr const char* kVRAXSafeioSTXmlName = "VRAX_SCB_ST_XML";
constexpr const char* kVRAXSafeioSTScbA = "VRAX_SCBA_ST_FOE";
constexpr const char* kVRAXSafeioSTScbB = "VRAX_SCBB_ST_FOE";
// The "SELT_" in the middle keeps a search for "VRAX_SCB_ST_XML" from matching these files.
constexpr const char* kVRAXSelaLiteSafeioSTXmlName = "VRAX_SELT_SCB_ST_XML";
constexpr const char* kVRAXSelaLiteSafeioSTScbA = "VRAX_SELT_SCBA_ST_FOE";
constexpr const char* kVRAXSelaLiteSafeioSTScbB = "VRAX_SELT_SCBB_ST_FOE";
}  // namespace vrax_update

namespace kibo_update {
constexpr const char* KKIBOTerminalXmlName = "TerminalIO_RX_XML";
constexpr const char* KKIBOServoXmlName = "WEXA_6Axis";
constexpr const char* KKIBOUniioXmlName = "HalmV2_UniIO_RX_XML";
constexpr const char* kKIBOSafeioSTXmlName = "HalmV2_SCB_ST_XML";
// Same texts as the literals in VelmoUpdateHalmv2::updateSafeIO(); a renamed chip image has to
// change in both places.
constexpr const char* kKIBOSafeioSTScbA = "HalmV2_SCBA_ST_FOE";
constexpr const char* kKIBOSafeioSTScbB = "HalmV2_SCBB_ST_FOE";
}  // namespace kibo_update
