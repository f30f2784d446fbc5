// Setting up a recognition job from image files: the Begin Recognition
// dialog fills a page list, which becomes the job the page recognition
// driver runs, with the options of the score document settings.
#pragma once

#include "recognition/page/page_recognizer.h"

#include <string>

class CGearImage;
class CRecogPageList;
class QWidget;

/// Asks for the resolution of a page whose own is outside 100 to 1200 dpi
/// (Image Resolution Correction, offering the one its staves suggest); true
/// when the page took the entered one.
bool CorrectPageResolution(const std::string& name, int page, kv::Image& image, QWidget* parent);

/// Shows the page's Image Info when the view settings ask for it before
/// each page is recognised.
void ShowPageInfoIfAsked(const CGearImage& image, const std::string& name, int page, QWidget* parent);

/// The job's paper: the largest page, inches (0 x 0: none measured), its
/// size code and orientation.
void SetJobPaper(RecognitionJob& job, double width, double height);

/// Shows the Begin Recognition dialog for list; true when the user began
/// recognition (the list holds a part header and its pages), false when
/// cancelled (the list is empty).
bool ChooseImagePages(QWidget* parent, CRecogPageList& list);

/// The job of the list's first part: its name, its pages in order and the
/// recognition options. A page whose resolution is implausible is asked
/// for (Image Resolution Correction); a corrected page stays loaded in its
/// entry and the job points at it, so the list must outlive the job. The
/// list's largest page size is measured on the way.
RecognitionJob JobFromPageList(CRecogPageList& list, QWidget* parent);
