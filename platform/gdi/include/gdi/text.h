#pragma once
// The label font and text helpers.
#include <string>
#include <string_view>

class QString;

namespace zt::gdi {

// The program's label face. It is drawn with DejaVu Sans, and text drawn or measured in it shows
// '<' as the micro sign and '>' as the plus-minus sign.
inline constexpr const char* kLabelFace = "ZTArial";
// The face that stands in for the label face and for faces that are not installed.
inline constexpr const char* kFallbackFace = "DejaVu Sans";

// True for the label face's name (compared without regard to case).
bool isLabelFace(std::string_view face);
// The label convention applied to text: '<' becomes U+00B5 and '>' becomes U+00B1.
QString labelText(const QString& text);
// 8-bit model text (Latin-1) with the label convention applied.
QString labelText(std::string_view latin1);

// Whether a face can be drawn: the label face counts as installed when its substitute is. Needs a
// Qt GUI application; false without one.
bool isFontInstalled(const std::string& face);
// Makes the faces of a font file available to this process; false when the file cannot be used
// or no Qt GUI application exists.
bool addFontFile(const std::string& path);

// The Qt family a face is drawn with: the substitute for the label face and for unknown faces.
QString resolveFamily(std::string_view face);

} // namespace zt::gdi
