#pragma once
// TChartSlots: what the person dialog needs of the main window: its six
// chart slots with their loaded flags and the current slot, and the refresh
// of the open chart windows after the slots changed. The main window
// implements it; tests give one of their own.

#include <string>
#include <vector>

class THoroscope;

class TChartSlots {
public:
    static constexpr int SlotCount = 6;
    virtual ~TChartSlots() = default;
    // Slots 1..6.
    virtual int CurrentSlot() const = 0;
    virtual void SetCurrentSlot(int slot) = 0;
    virtual THoroscope& SlotChart(int slot) = 0;
    virtual bool SlotLoaded(int slot) const = 0;
    virtual void SetSlotLoaded(int slot, bool loaded) = 0;
    // After OK: reopen the wheel window, retitle the planet, cusp and aspect
    // windows with the first names, rebuild or close the interpretation
    // window (it stays only for a couple) and repaint the degree dial.
    virtual void ChartsChanged(const std::vector<std::string>& firstNames) = 0;
};
