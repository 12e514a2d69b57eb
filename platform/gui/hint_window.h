#pragma once
// The application's hint: a small text window shown at a screen point until
// it is hidden or another hint replaces it.

#include <string>

#include "platform/gui/graphics.h"

void ActivateHint(TPoint screenPos, const std::string& text);
void HideHint();
// The hint shown now (empty when none) and where.
std::string CurrentHintText();
TPoint CurrentHintPos();
