#pragma once
// TInterpChart: what the interpretation builders ask of a chart, in point,
// sign and house codes. THoroscopeChart answers it from a real chart; tests
// answer it from tables.

#include <memory>
#include <string>

class THoroscope;

class TInterpChart {
public:
    virtual ~TInterpChart() = default;
    virtual std::string FirstName() const = 0;
    virtual bool Active() const = 0;
    // The partner chart, or null.
    virtual const TInterpChart* Partner() const = 0;
    virtual std::string SignCodeOf(const std::string& code) const = 0;
    virtual std::string HouseCodeOf(const std::string& code) const = 0;
    // The partner's house the point falls in; "99" without a partner.
    virtual std::string PartnerHouseCodeOf(const std::string& code) const = 0;
    // "+", "-" or "U".
    virtual std::string NatalAspectTone(const std::string& p, const std::string& q) const = 0;
    virtual std::string SynastryAspectTone(const std::string& p, const std::string& q) const = 0;
    virtual std::string DescendantRulerCode() const = 0;
};

// A real chart seen through TInterpChart; its partner view follows the chart's
// partner link each time it is asked.
class THoroscopeChart : public TInterpChart {
public:
    explicit THoroscopeChart(const THoroscope* chart) : chart_(chart) {}
    const THoroscope* Chart() const { return chart_; }

    std::string FirstName() const override;
    bool Active() const override;
    const TInterpChart* Partner() const override;
    std::string SignCodeOf(const std::string& code) const override;
    std::string HouseCodeOf(const std::string& code) const override;
    std::string PartnerHouseCodeOf(const std::string& code) const override;
    std::string NatalAspectTone(const std::string& p, const std::string& q) const override;
    std::string SynastryAspectTone(const std::string& p, const std::string& q) const override;
    std::string DescendantRulerCode() const override;

private:
    const THoroscope* chart_;
    mutable std::unique_ptr<THoroscopeChart> partner_;
};
