#pragma once
// Fills a chart from the stored person of a first and last name (the NAME
// rows, stored_codes.h). The chart is switched off while its data change and
// gets its Active back at the end, so an active chart computes once. A value
// the chart refuses raises the chart's exception and leaves it switched off
// with the values set so far.

#include <string>

class THoroscope;
class TDataCollection;

// False, the chart untouched, when there is no data layer or no such person.
bool PersonLoader(const std::string& firstName, const std::string& lastName, THoroscope& chart);
// The same on a given data layer.
bool LoadPerson(TDataCollection* data, const std::string& firstName, const std::string& lastName,
                THoroscope& chart);
