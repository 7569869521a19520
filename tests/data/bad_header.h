/* Dialog and control ids, the last conditional on IDD_MAIN's value. */
#define IDD_MAIN 101
#define IDC_OK 1
#if IDD_MAIN > 100
#define IDC_BROKEN 12ab
#endif
