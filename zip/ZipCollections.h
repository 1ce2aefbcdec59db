#pragma once
// The library's container names, as thin aliases over the standard ones.
#include <list>
#include <map>
#include <vector>

template <class T>
using CZipArray = std::vector<T>;

template <class K, class V>
using CZipMap = std::map<K, V>;

template <class T>
using CZipPtrList = std::list<T>;
