/*
 * Builds the address to open from a link's kind and texts, and tells which kinds offer copying.
 */
#include "about/UrlAddress.h"

std::string ComposeAddress(TLabelType type, const std::string& url, const std::string& caption,
                           const std::string& mailSubject)
{
    const std::string& base = url.empty() ? caption : url;
    switch (type) {
    case TLabelType::hmHTTP:
        return "http://" + base;
    case TLabelType::hmMAIL:
        return "mailto:" + base + "?subject=" + mailSubject;
    case TLabelType::hmFTP:
        return "ftp://" + base;
    case TLabelType::hmNews:
        return "news://" + base;
    case TLabelType::hmCUSTOM:
        // Custom kinds fall out to the plain base below; without a default label, compilers can
        // warn about an unhandled new kind.
        break;
    }
    return base;
}

bool OffersCopy(TLabelType type)
{
    return type == TLabelType::hmHTTP || type == TLabelType::hmMAIL || type == TLabelType::hmNews;
}
