/*
 * Passes each question about a chart on to the THoroscope behind it, which it does not own and
 * which must outlive it.
 */
#include "ui/interp/interp_chart.h"

#include "astro/horoscope.h"

std::string THoroscopeChart::FirstName() const { return chart_->FirstName(); }
bool THoroscopeChart::Active() const { return chart_->Active(); }

// The view is built on first use and again when the link leads to another chart, which destroys
// the view returned before. A partner view makes views of its own, so its Partner() is never this
// object, even when the charts link to each other.
const TInterpChart* THoroscopeChart::Partner() const {
    const THoroscope* p = chart_->Partner();
    if (!p) return nullptr;
    if (!partner_ || partner_->chart_ != p) partner_ = std::make_unique<THoroscopeChart>(p);
    return partner_.get();
}

std::string THoroscopeChart::SignCodeOf(const std::string& code) const { return chart_->SignCodeOf(code); }
std::string THoroscopeChart::HouseCodeOf(const std::string& code) const { return chart_->HouseCodeOf(code); }
std::string THoroscopeChart::PartnerHouseCodeOf(const std::string& code) const {
    return chart_->PartnerHouseCodeOf(code);
}
std::string THoroscopeChart::NatalAspectTone(const std::string& p, const std::string& q) const {
    return chart_->NatalAspectTone(p, q);
}
std::string THoroscopeChart::SynastryAspectTone(const std::string& p, const std::string& q) const {
    return chart_->SynastryAspectTone(p, q);
}
std::string THoroscopeChart::DescendantRulerCode() const { return chart_->DescendantRulerCode(); }
