// Setting up a recognition job from image files: the Begin Recognition
// dialog fills a page list, which becomes the job the page recognition
// driver runs, with the options of the score document settings.
#pragma once

#include "recognition/page/page_recognizer.h"

class CRecogPageList;
class QWidget;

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
