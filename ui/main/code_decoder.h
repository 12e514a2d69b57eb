#pragma once
// Reading interpretation codes back: the decoder that splits a code into its
// parts, and the caption of a code in the user's language.
//
//   SUX+MOZ  cross aspect: point, "X", tone, point of the partner's chart
//   SUX05Z   point in the partner's house
//   SU+MO    aspect within one chart
//   SU05 SUAR  point in a house or sign of its own chart
// Characters after those named are ignored; a short code gives short or
// empty fields.

#include <functional>
#include <string>

struct cResult {
    std::string Point1;
    std::string Point2;       // point, two-digit house or sign code
    std::string Aspect;       // "+", "-", "in " (cross code without aspect) or empty
    std::string Kind;         // "Norm", "Asps" or "Cross"
    std::string OwnName;      // the chart the code is read for
    std::string PartnerName;  // its partner, for "Cross" codes
};

// ownName and partnerName are the first names of the chart and its partner.
cResult DecodeInterpretationCode(const std::string& code, const std::string& ownName,
                                 const std::string& partnerName);

// The caption A + B + C of a code: first and second are the names of the
// charts the first and second point belong to, dict the dictionary lookup,
// own the possessive after a name (string 969).
std::string CodeToCaption(const std::string& code, const std::string& first, const std::string& second,
                          const std::string& own, const std::function<std::string(const std::string&)>& dict);
