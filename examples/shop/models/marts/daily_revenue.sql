select
    order_date,
    sum(amount) as revenue
from {{ ref('orders') }}
where not is_returned
group by order_date
