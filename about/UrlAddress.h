#pragma once
// What a link label opens: the kinds of address and how the address is
// composed from the label's texts.

#include <string>

enum class TLabelType : unsigned char { hmHTTP = 0, hmMAIL = 1, hmFTP = 2, hmNews = 3, hmCUSTOM = 4 };

// base is url, or the caption when url is empty; then http://, mailto:
// (with "?subject=" and the subject, even an empty one), ftp:// or news://
// in front, or base unchanged for a custom kind. The whole address is kept.
std::string ComposeAddress(TLabelType type, const std::string& url, const std::string& caption,
                           const std::string& mailSubject);

// Web, mail and news labels offer to copy their address; the others do not.
bool OffersCopy(TLabelType type);
