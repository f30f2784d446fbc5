// Help > About: the program's name and version in a box.
// TODO: the full About box (picture, statistics, credits and dealers) is
// still to come; this one only names the program.
#pragma once

class QWidget;

/// Shows the box modally over parent.
void ShowAboutBox(QWidget* parent);
