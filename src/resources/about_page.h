// The about page's resources as plain preprocessor facts, so the resource
// script that builds them and the code that reads them (or, where a system
// has no dialog resources, stands in for them) cannot drift apart. UTF-8;
// the resource script reads it under code page 65001.
#pragma once

#define TAVREL_IDS_PAGE_TITLE 103
#define TAVREL_IDD_ABOUT_PAGE 203

#define TAVREL_PAGE_TITLE_TEXT "Страница свойств компоненты"

// The dialog template, in dialog units.
#define TAVREL_ABOUT_PAGE_CX 260
#define TAVREL_ABOUT_PAGE_CY 154
#define TAVREL_ABOUT_PAGE_FONT_POINTS 8
#define TAVREL_ABOUT_PAGE_FONT_FACE "MS Sans Serif"
#define TAVREL_ABOUT_TEXT "Компонента электронной почты\r\n© Команда разработчиков, 2026"
