#pragma once
// The XML library in one include.
#include "xml/CDataParser.h"
#include "xml/CExtensibleMarkupLanguageAttribute.h"
#include "xml/CExtensibleMarkupLanguageDocument.h"
#include "xml/CExtensibleMarkupLanguageElement.h"
#include "xml/CExtensibleMarkupLanguageEntities.h"
#include "xml/CParsePosition.h"
